// Ogg Vorbis encoding of the finished mix with libvorbisenc. The stream serial is fixed, so the
// same mix always gives the same bytes.
#include "soundtrack.h"

#include <algorithm>
#include <cstdio>

#include <vorbis/vorbisenc.h>

namespace soundtrack {

namespace {

constexpr int streamSerial = 0x42724c63;  // fixed, for byte-identical output
constexpr int blockFrames = 1024;         // frames handed to the encoder at a time

// Returns false at the first short write. Without flush, libogg holds back a partly filled page
// until more packets arrive; with flush it hands out whatever is pending.
bool writePages(ogg_stream_state& stream, FILE* file, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
    if (std::fwrite(page.header, 1, page.header_len, file) != std::size_t(page.header_len) ||
        std::fwrite(page.body, 1, page.body_len, file) != std::size_t(page.body_len)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool writeOggVorbis(const std::string& path, const Stereo& mix, float quality) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;

  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, 2, sampleRate, quality) != 0) {
    vorbis_info_clear(&info);
    std::fclose(file);
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "TITLE", "Brelloc Summer 2007 invitation");
  vorbis_comment_add_tag(&comment, "COMMENT", "130 BPM, composed in code by tools/soundtrack");

  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, streamSerial);

  bool ok = true;
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  // Flushing here makes the audio packets begin on a fresh page, as the Vorbis mapping for Ogg
  // requires.
  ok = writePages(stream, file, true);

  // The left channel sets the length, so the right one must hold at least as many frames.
  std::size_t frames = mix.left.size();
  // The <= allows one extra pass with a count of 0. For 2500 frames the counts run 1024, 1024,
  // 452, 0, and done ends at 2501.
  for (std::size_t done = 0; ok && done <= frames;) {
    std::size_t count = std::min<std::size_t>(blockFrames, frames - done);
    if (count == 0) {
      vorbis_analysis_wrote(&dsp, 0);  // end of stream
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, int(count));
      for (std::size_t i = 0; i < count; ++i) {
        buffer[0][i] = mix.left[done + i];
        buffer[1][i] = mix.right[done + i];
      }
      vorbis_analysis_wrote(&dsp, int(count));
    }
    done += count == 0 ? 1 : count;
    // The encoder buffers input for its analysis, so one pass may give no block or several.
    while (ok && vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here because the bitrate manager below hands them out.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (ok && vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        ok = writePages(stream, file, false);
      }
    }
  }
  ok = ok && writePages(stream, file, true);

  // Reached after a failed write too. The block and dsp state go before the info they were set up
  // from.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  // Closing writes out buffered data, so a full disk may only show here.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

}  // namespace soundtrack
