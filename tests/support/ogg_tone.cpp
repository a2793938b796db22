/*
 * Synthesises a sine, encodes it as Vorbis and collects the Ogg pages in a byte vector, which can
 * also be saved to a file. Samples enter the encoder's analysis state and come out as blocks, then
 * packets, then pages, each appended as soon as the stream yields it. The three header packets
 * must go in before the audio, and a zero-length write marks the end of the samples.
 */
#include "support/ogg_tone.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <algorithm>

namespace {

// The page only points into memory that the ogg stream owns, so header and body are copied before
// the next page is requested.
void appendPage(std::vector<unsigned char>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<unsigned char> makeOggTone(double seconds, double frequency, double amplitude, int channels,
                                       int sampleRate) {
  std::vector<unsigned char> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.6f) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  // Flushing forces the headers out even when the page is not full, so the audio starts on a fresh
  // page as Vorbis requires.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) appendPage(out, page);

  const long total = std::lround(seconds * sampleRate);
  const long chunk = 1024;
  const double twoPi = 6.283185307179586;
  long done = 0;
  bool finished = false;
  while (!finished) {
    // For 2500 samples the passes take 1024, 1024 and 452 frames; the next gets 0 and signals the
    // end.
    long frames = std::min(chunk, total - done);
    if (frames > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(frames));
      for (long i = 0; i < frames; i++) {
        // The phase comes from done + i, not i alone, so the wave runs on without a jump between
        // chunks.
        float value = static_cast<float>(amplitude * std::sin(twoPi * frequency * (done + i) / sampleRate));
        for (int c = 0; c < channels; c++) buffer[c][i] = value;
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(frames));
      done += frames;
    } else {
      vorbis_analysis_wrote(&dsp, 0);  // end of the data
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          appendPage(out, page);
          if (ogg_page_eos(&page)) finished = true;
        }
      }
    }
    // Once the end is signalled, this writes out a last, partly filled page and ends the loop even
    // if no page carried the end flag.
    if (frames <= 0 && !finished) {
      while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
        if (ogg_page_eos(&page)) finished = true;
      }
      finished = true;
    }
  }

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

bool writeOggTone(const std::string& path, double seconds, double frequency) {
  std::vector<unsigned char> data = makeOggTone(seconds, frequency);
  if (data.empty()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  // fclose comes first in the expression so that the file is closed even after a short write; it
  // also reports data that could not be flushed.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}
