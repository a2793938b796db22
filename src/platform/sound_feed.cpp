// The sound layer's samples: the check of a stream in a child process, the decoding child that
// serves a stream's samples on request, and the feeder thread that keeps a ring of them ahead of
// the output.
//
// libogg and libvorbis only ever see the file in a child: a damaged file can make them corrupt
// memory or crash, and in a child that only ends the child. The check decodes the whole stream
// once; the serving child then decodes the same bytes again as they are played. Where the check
// found holes (damaged pages that decoding skips), the decoder's own seek would land elsewhere
// than a decoding from the start, so that child seeks by decoding from the start instead.
//
// The serving child lives as long as the stream, so it is not a copy of the program: a forked
// copy would keep the old contents of every page the program writes afterwards (the render
// targets, the heap), tens of megabytes by the time the show runs. It is the program's own
// executable started afresh, which sees the variable below before main and serves the stream it
// is handed in a sealed memory file. Where that cannot be started, a forked copy serves instead.
#include <fcntl.h>
#include <ogg/ogg.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/sound_internal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOUND_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOUND_UNDER_SANITIZER 1
#endif
#ifdef SOUND_UNDER_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

constexpr float sampleScale = 32767.0f;  // full scale of a decoded 16-bit sample
constexpr int decodeChunkFrames = 4096;  // frames asked of the decoder at once
// A check that has not finished by then is caught in a damaged file: CPU seconds of the child,
// so that a busy machine does not turn a slow decode into a refused file.
constexpr rlim_t checkCpuLimitSeconds = 60;
// The check's wall-clock limit, far beyond its CPU limit on a busy machine: only a child that
// neither works nor ends (a stopped or hung one) meets it.
constexpr int checkWallLimitSeconds = 3 * static_cast<int>(checkCpuLimitSeconds);
constexpr int checkWaitStepMs = 100;  // the wait looks at the child and the hook this often
constexpr int checkExitPollMs = 2;    // and this often once the child has reported
// Exit codes of the checking child: its verdict on the file.
// Not 1, which a sanitizer's report ends a crashed child with.
constexpr int childExitPlayable = 0;
constexpr int childExitFormat = 40;
constexpr int childExitDamaged = 41;

constexpr int requestFrames = 4096;   // frames the feeder asks the serving child for at once
constexpr double aheadSeconds = 1.0;  // how far the feeder keeps ahead of the output
constexpr double keptSeconds = 1.0;   // how much of what was played the ring keeps for seeks back
// A serving child that has not answered by then is taken for hung: the output goes on in silence.
constexpr int answerTimeoutMs = 5000;
// A damaged stream seeks by decoding from the start, which takes longer: as long as the check may.
constexpr int slowSeekTimeoutMs = 60000;
constexpr int prepareWaitMs = 1000;  // longest wait for the first samples after a start or seek
// In a serving child started afresh: the program's process id.
constexpr const char* serverVariable = "BRELLOC_SOUND_SERVER";

struct MemoryFile {
  const unsigned char* data;
  long long size;      // bytes
  long long position;  // bytes
};

size_t memoryRead(void* destination, size_t size, size_t count, void* source) {
  MemoryFile* file = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  long long available = file->size - file->position;
  long long items = std::min<long long>(static_cast<long long>(count), available / static_cast<long long>(size));
  if (items <= 0) return 0;
  std::memcpy(destination, file->data + file->position, static_cast<size_t>(items) * size);
  file->position += items * static_cast<long long>(size);
  return static_cast<size_t>(items);
}

int memorySeek(void* source, ogg_int64_t offset, int whence) {
  MemoryFile* file = static_cast<MemoryFile*>(source);
  long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->size;
  long long target = base + offset;
  if (target < 0 || target > file->size) return -1;
  file->position = target;
  return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->position); }

// The stream ends with its first end-of-stream page: whatever follows (zeros, junk, a second
// chained stream) is not music, and left in place it makes the library's open scan it all,
// which takes minutes on a large file. Returns the bytes up to and including that page, or -1
// when there is none (a file cut short, which libvorbisfile would quietly play as a shorter song).
long long lengthThroughEndOfStream(const unsigned char* data, long long size) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  long long end = -1;
  long long fed = 0;  // bytes handed to the page reader
  const long long chunk = 65536;
  while (fed < size && end < 0) {
    long long bytes = std::min(chunk, size - fed);
    char* target = ogg_sync_buffer(&sync, static_cast<long>(bytes));
    if (!target) break;
    std::memcpy(target, data + fed, static_cast<size_t>(bytes));
    ogg_sync_wrote(&sync, static_cast<long>(bytes));
    fed += bytes;
    ogg_page page;
    int result;
    while (end < 0 && (result = ogg_sync_pageout(&sync, &page)) != 0) {
      // The page's own bytes end where the reader stands now: all it was fed but what it holds.
      if (result > 0 && ogg_page_eos(&page)) end = fed - (sync.fill - sync.returned);
    }
  }
  ogg_sync_clear(&sync);
  return end;
}

// ---- Decoding (children only) ----------------------------------------------------------------

struct Decoder {
  MemoryFile file;
  OggVorbis_File vorbis;
  bool opened;
  long long position;  // frame the next read delivers, counted as a decoding from the start
  bool exact;          // so far, the library's own position has matched `position`
};

// Opens the stream and checks its form; returns childExitPlayable or the verdict.
int decoderOpen(Decoder* decoder, const unsigned char* data, long long size, int mixRate) {
  long long length = lengthThroughEndOfStream(data, size);
  decoder->file = MemoryFile{data, length > 0 ? length : size, 0};
  decoder->opened = false;
  decoder->position = 0;
  decoder->exact = true;
  ov_callbacks callbacks{memoryRead, memorySeek, nullptr, memoryTell};
  int opened = ov_open_callbacks(&decoder->file, &decoder->vorbis, nullptr, 0, callbacks);
  if (opened != 0) {
    // Headers that are there but broken mean a damaged file; anything else is not Vorbis.
    return (opened == OV_EBADHEADER || opened == OV_EREAD) ? childExitDamaged : childExitFormat;
  }
  decoder->opened = true;
  // The samples play at the output's rate as they are: no resampling.
  for (int link = 0; link < ov_streams(&decoder->vorbis); link++) {
    vorbis_info* info = ov_info(&decoder->vorbis, link);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate != mixRate) return childExitFormat;
  }
  if (length < 0) return childExitDamaged;
  return childExitPlayable;
}

void decoderClose(Decoder* decoder) {
  if (decoder->opened) ov_clear(&decoder->vorbis);
  decoder->opened = false;
}

// Decodes up to `frames` frames into `out` as interleaved stereo 16-bit samples; returns the
// frames decoded, fewer only at the end of what can be decoded.
long decoderRead(Decoder* decoder, int16_t* out, long frames) {
  long done = 0;
  while (done < frames) {
    float** pcm = nullptr;
    int link = 0;
    long got = ov_read_float(&decoder->vorbis, &pcm, static_cast<int>(frames - done), &link);
    if (got == OV_HOLE) {  // a damaged or missing page: skip the gap
      decoder->exact = false;
      continue;
    }
    // The end of the data, or a fault the decoder cannot go past (a bad link, a broken packet):
    // what was decoded so far is the song.
    if (got <= 0) break;
    vorbis_info* info = ov_info(&decoder->vorbis, link);
    int channels = info ? info->channels : 1;
    for (long i = 0; i < got; i++) {
      float left = std::clamp(pcm[0][i], -1.0f, 1.0f);
      float right = channels > 1 ? std::clamp(pcm[1][i], -1.0f, 1.0f) : left;
      out[2 * (done + i)] = static_cast<int16_t>(std::lround(left * sampleScale));
      out[2 * (done + i) + 1] = static_cast<int16_t>(std::lround(right * sampleScale));
    }
    done += got;
    decoder->position += got;
    if (ov_pcm_tell(&decoder->vorbis) != decoder->position) decoder->exact = false;
  }
  return done;
}

// The checking child's work: decodes the whole stream, writes what it found to `out` and
// returns its verdict as an exit code. The decoder is closed on every path: on the fuzzing seam
// this runs in the program itself.
int checkStreamTo(int out, const unsigned char* data, long long size, int mixRate) {
  Decoder decoder{};
  int verdict = decoderOpen(&decoder, data, size, mixRate);
  if (verdict != childExitPlayable) {
    decoderClose(&decoder);
    return verdict;
  }
  const long long maxFrames = static_cast<long long>(soundMaxStreamSeconds) * mixRate;
  std::vector<int16_t> chunk(2 * decodeChunkFrames);
  // A stream longer than the layer holds is refused: no need to decode past its limit.
  while (decoder.position <= maxFrames && decoderRead(&decoder, chunk.data(), decodeChunkFrames) == decodeChunkFrames) {
  }
  StreamCheck check{decoder.position, decoder.exact && ov_seekable(&decoder.vorbis) != 0};
  decoderClose(&decoder);
  if (!writeWhole(out, &check, sizeof check)) return childExitDamaged;
  return check.frames > 0 ? childExitPlayable : childExitDamaged;
}

// What the feeder asks the serving child, and the head of each answer (the samples follow).
struct SampleRequest {
  long long first;  // stream frame
  int frames;
  int pad;
};

// The serving child's work: answers requests until the program closes its end.
void serveSamples(int channel, const unsigned char* data, long long size, int mixRate, bool exactSeek) {
  Decoder decoder{};
  if (decoderOpen(&decoder, data, size, mixRate) != childExitPlayable) return;
  std::vector<int16_t> samples(2 * requestFrames);
  std::vector<int16_t> scrap(2 * decodeChunkFrames);
  SampleRequest request;
  while (readWhole(channel, &request, sizeof request) == sizeof request) {
    int frames = std::clamp(request.frames, 0, requestFrames);
    if (request.first != decoder.position) {
      bool sought = exactSeek && ov_pcm_seek(&decoder.vorbis, request.first) == 0;
      if (sought) {
        decoder.position = request.first;
      } else {
        // Back to the start, and forward by decoding, as the check went.
        if (request.first < decoder.position || exactSeek) {
          decoderClose(&decoder);
          if (decoderOpen(&decoder, data, size, mixRate) != childExitPlayable) return;
        }
        while (decoder.position < request.first) {
          long skip = static_cast<long>(std::min<long long>(decodeChunkFrames, request.first - decoder.position));
          if (decoderRead(&decoder, scrap.data(), skip) < skip) break;
        }
      }
    }
    SampleRequest answer{decoder.position, 0, 0};
    if (decoder.position == request.first) answer.frames = static_cast<int>(decoderRead(&decoder, samples.data(), frames));
    if (!writeWhole(channel, &answer, sizeof answer) ||
        !writeWhole(channel, samples.data(), static_cast<size_t>(answer.frames) * 2 * sizeof(int16_t)))
      return;
  }
}

// What a child started afresh is sent down its channel first; the stream's bytes are in its
// memory file.
struct ServerSetup {
  long long size;  // bytes
  int mixRate;     // Hz
  int exactSeek;
};

// The checking child's limits and signals, then its verdict as its exit status.
[[noreturn]] void runCheck(pid_t program, int out, const unsigned char* data, long long size, int mixRate) {
  // A check started ahead may outlive a program that ends while loading: it ends with it.
  tieToProgram(program);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXCPU, SIG_DFL);
  rlimit cpu{checkCpuLimitSeconds, checkCpuLimitSeconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  _exit(checkStreamTo(out, data, size, mixRate));
}

// In a process started as a serving child: serves the stream in the memory file it was handed
// and ends the process. Anywhere else it does nothing.
bool serveIfStartedForIt() {
  const char* program = std::getenv(serverVariable);
  if (!program) return false;
  tieToProgram((pid_t)std::atol(program));
  ServerSetup setup{};
  if (readWhole(childChannelFd, &setup, sizeof setup) != sizeof setup || setup.size <= 0) _exit(0);
  struct stat info;
  if (fstat(childDataFd, &info) != 0 || info.st_size != setup.size) _exit(0);
  void* data = mmap(nullptr, static_cast<size_t>(setup.size), PROT_READ, MAP_PRIVATE, childDataFd, 0);
  if (data == MAP_FAILED) _exit(0);
  serveSamples(childChannelFd, static_cast<const unsigned char*>(data), setup.size, setup.mixRate,
               setup.exactSeek != 0);
  _exit(0);
}

const bool servingChild = serveIfStartedForIt();

// The stream's bytes in a sealed memory file, for a child started afresh to map: nothing is sent
// to it that a stopped child could leave the program waiting on. -1 when the system gives none.
int sealedCopy(const unsigned char* data, long long size) {
  int fd = memfd_create("brelloc-stream", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // Above the descriptors the child's are placed on, so that placing one cannot overwrite the other.
  if (fd >= 0 && fd <= childDataFd) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, childDataFd + 1);
    close(fd);
    fd = moved;
  }
  if (fd < 0) return -1;
  if (!writeWhole(fd, data, static_cast<size_t>(size)) ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Starts this program afresh as the serving child on `childEnd`, with the stream in a sealed
// memory file; the child's id, or -1 when it could not be started.
pid_t startServer(int parentEnd, int childEnd, const unsigned char* data, long long size, int mixRate,
                  bool exactSeek) {
  int stream = sealedCopy(data, size);
  if (stream < 0) return -1;
  pid_t child = startProgramAfresh("brelloc-sound", {{serverVariable, std::to_string(getpid())}}, childEnd, stream);
  close(stream);
  if (child < 0) return -1;
  // A few bytes into an empty socket: they never wait for the child.
  ServerSetup setup{size, mixRate, exactSeek ? 1 : 0};
  if (!writeWhole(parentEnd, &setup, sizeof setup)) {
    killChild(child);
    return -1;
  }
  return child;
}

// Forks a copy of this program as the serving child; -1 when none could be made.
pid_t forkServer(int childEnd, const unsigned char* data, long long size, int mixRate, bool exactSeek) {
  pid_t program = getpid();
  pid_t child = fork();
  if (child != 0) return child;
#ifdef SOUND_UNDER_SANITIZER
  __sanitizer_set_death_callback(nullptr);
#endif
  tieToProgram(program);
  serveSamples(childEnd, data, size, mixRate, exactSeek);
  _exit(0);
}

}  // namespace

// ---- The feed (program side) -----------------------------------------------------------------

struct SampleFeed {
  std::mutex lock;
  std::condition_variable changed;  // samples arrived, were taken, or the aim moved
  std::thread feeder;
  int channel;  // socket to the serving child
  pid_t child;
  long long lengthFrames;
  bool loop;
  bool exactSeek;  // the child seeks with the decoder's own seek
  // The ring holds the frames of one unbroken stretch of play, counted without wrapping at the
  // stream's end: `kept` frames from `base`, of which the output has taken `taken`.
  std::vector<int16_t> ring;  // interleaved stereo
  long long ringFrames;
  long long aheadFrames;
  long long base;   // unwrapped frame of the oldest kept frame
  long long kept;   // frames
  long long taken;  // frames of those the output has taken
  long long generation;  // bumped when the stretch starts anew; answers to older requests are dropped
  bool closing;
  bool failed;
};

namespace {

// Copies `frames` frames between the ring, from unwrapped frame `first` on, and `samples`.
void copyRing(SampleFeed* feed, long long first, int16_t* samples, int frames, bool intoRing) {
  for (int done = 0; done < frames;) {
    long long slot = (first + done) % feed->ringFrames;
    int run = static_cast<int>(std::min<long long>(frames - done, feed->ringFrames - slot));
    int16_t* ring = feed->ring.data() + 2 * slot;
    int16_t* other = samples + 2 * done;
    size_t bytes = static_cast<size_t>(run) * 2 * sizeof(int16_t);
    if (intoRing)
      std::memcpy(ring, other, bytes);
    else
      std::memcpy(other, ring, bytes);
    done += run;
  }
}

long long streamFrameOf(const SampleFeed* feed, long long unwrapped) {
  return feed->loop && feed->lengthFrames > 0 ? unwrapped % feed->lengthFrames : unwrapped;
}

// True when the stretch holds every frame there is to play after what was taken.
bool atDataEnd(const SampleFeed* feed) { return !feed->loop && feed->base + feed->kept >= feed->lengthFrames; }

// Points the output at stream frame `first`: inside the kept stretch (or just after it) the
// stretch goes on; anywhere else it starts anew there. Caller holds the lock.
void aim(SampleFeed* feed, long long first) {
  long long length = feed->lengthFrames;
  long long offset = -1;  // frames from base
  if (streamFrameOf(feed, feed->base + feed->taken) == first) {
    offset = feed->taken;  // the output goes on where it was
  } else if (feed->loop && length > 0) {
    long long baseFrame = feed->base % length;
    offset = ((first - baseFrame) % length + length) % length;
  } else {
    offset = first - feed->base;
  }
  bool moved = feed->taken != offset;
  if (offset < 0 || offset > feed->kept) {
    feed->generation++;
    feed->base = first;
    feed->kept = 0;
    offset = 0;
    moved = true;
  }
  feed->taken = offset;
  if (moved) feed->changed.notify_all();
}

void feedLoop(SampleFeed* feed) {
  // Signals are the program's business: they go to its other threads.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::vector<int16_t> samples(2 * requestFrames);
  long long childAt = 0;  // the frame the child would decode next without seeking
  std::unique_lock<std::mutex> guard(feed->lock);
  for (;;) {
    feed->changed.wait(guard, [feed] {
      return feed->closing || (!atDataEnd(feed) && feed->kept - feed->taken < feed->aheadFrames);
    });
    if (feed->closing) return;
    long long generation = feed->generation;
    long long unwrapped = feed->base + feed->kept;
    long long first = streamFrameOf(feed, unwrapped);
    // One request never crosses the stream's end, and never overwrites frames not yet taken.
    SampleRequest request{first, static_cast<int>(std::min<long long>(requestFrames, feed->lengthFrames - first)), 0};
    guard.unlock();
    SampleRequest answer{};
    int timeoutMs = request.first != childAt && !feed->exactSeek ? slowSeekTimeoutMs : answerTimeoutMs;
    bool answered = writeWhole(feed->channel, &request, sizeof request) && readableWithin(feed->channel, timeoutMs) &&
                    readWhole(feed->channel, &answer, sizeof answer) == sizeof answer && answer.frames >= 0 &&
                    answer.frames <= request.frames &&
                    readWhole(feed->channel, samples.data(), static_cast<size_t>(answer.frames) * 2 * sizeof(int16_t)) ==
                        static_cast<size_t>(answer.frames) * 2 * sizeof(int16_t);
    guard.lock();
    if (feed->closing) return;
    // A child that has gone, hangs or answers short (the check decoded these frames) is of no
    // more use: the output goes on without it.
    if (!answered || answer.first != request.first || answer.frames != request.frames) {
      feed->failed = true;
      feed->changed.notify_all();
      return;
    }
    childAt = answer.first + answer.frames;
    if (generation != feed->generation) continue;
    long long drop = std::max<long long>(0, feed->kept + answer.frames - feed->ringFrames);
    feed->base += drop;
    feed->kept -= drop;
    feed->taken -= drop;
    copyRing(feed, unwrapped, samples.data(), answer.frames, true);
    feed->kept += answer.frames;
    feed->changed.notify_all();
  }
}

// Signals that a damaged file makes the decoder die of (a bad access, a failed assertion, its
// CPU limit): a verdict on the file. Any other signal came from outside.
bool crashSignal(int signal) {
  switch (signal) {
    case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGABRT: case SIGTRAP: case SIGSYS: case SIGXCPU:
      return true;
    default: return false;
  }
}

// The system refused what a child process needs (`what`: a pipe, a process); errno says why.
SoundError noProcess(const char* what) {
  noteSoundErrorDetail("the system refused %s: %s", what, std::strerror(errno));
  return soundErrNoProcess;
}

// Waits for the checking child's report on `fd` and for its end, whose status goes to `status`.
// The wait is never unbounded: a child that stops, or does not end within the limit, is
// killed, and the caller's hook may give the wait up at every step (the child is then killed
// too). soundErrNone once the child has ended (the status tells how).
SoundError waitForCheck(int fd, pid_t child, StreamCheck* found, int* status) {
  auto start = std::chrono::steady_clock::now();
  size_t got = 0;
  bool readEnded = false;
  for (;;) {
    pid_t ended;
    while ((ended = waitpid(child, status, WNOHANG | WUNTRACED)) < 0 && errno == EINTR) {
    }
    if (ended == child && WIFSTOPPED(*status)) {
      int signal = WSTOPSIG(*status);
      killChild(child);
      noteSoundErrorDetail("the process checking it was stopped by signal %d (%s) and was ended", signal,
                           strsignal(signal));
      return soundErrCheckEnded;
    }
    if (ended == child || ended < 0) {
      // What it wrote before it ended is still in the pipe, whose other end is now closed.
      if (!readEnded) got += readWhole(fd, reinterpret_cast<char*>(found) + got, sizeof *found - got);
      break;
    }
    if (soundWaitGivenUp()) {
      killChild(child);
      return soundErrCancelled;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(checkWallLimitSeconds)) {
      killChild(child);
      noteSoundErrorDetail("the process checking it did not finish within %d seconds", checkWallLimitSeconds);
      return soundErrCheckEnded;
    }
    if (readEnded) {
      // The report is in; the child is on its way out.
      std::this_thread::sleep_for(std::chrono::milliseconds(checkExitPollMs));
      continue;
    }
    if (!readableWithin(fd, checkWaitStepMs)) continue;
    ssize_t n = read(fd, reinterpret_cast<char*>(found) + got, sizeof *found - got);
    if (n > 0) got += static_cast<size_t>(n);
    if (n == 0 || (n < 0 && errno != EINTR) || got == sizeof *found) readEnded = true;
  }
  if (got != sizeof *found) found->frames = 0;
  return soundErrNone;
}

}  // namespace

namespace {

// A check started ahead of the open of its stream, until the open takes it over.
struct PendingCheck {
  const unsigned char* data;
  long long size;  // bytes
  int mixRate;     // Hz
  pid_t child;     // 0: none
  int report;      // the read end of the child's report pipe
};
PendingCheck pendingCheck{};

// Forks the checking child: soundErrNone with its id and the read end of the pipe it reports on.
// A forked copy checks: it has the stream already, so nothing is sent to it that a stopped child
// could leave the program waiting on.
SoundError startCheck(const unsigned char* data, long long size, int mixRate, pid_t* child, int* report) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return noProcess("a pipe");
  pid_t program = getpid();
  pid_t forked = fork();
  if (forked < 0) {
    SoundError error = noProcess("a process");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return error;
  }
  if (forked == 0) {
    close(pipeEnds[0]);
#ifdef SOUND_UNDER_SANITIZER
    // A crash in the child is the expected verdict on a damaged file, not a finding of the
    // fuzzer that runs the parent.
    __sanitizer_set_death_callback(nullptr);
#endif
    runCheck(program, pipeEnds[1], data, size, mixRate);
  }
  close(pipeEnds[1]);
  *child = forked;
  *report = pipeEnds[0];
  return soundErrNone;
}

// Waits for the verdict of the checking child `child`, which reports on `report` (closed here).
SoundError finishCheck(pid_t child, int report, int mixRate, StreamCheck* check) {
  StreamCheck found{};
  int status = 0;
  SoundError waited = waitForCheck(report, child, &found, &status);
  close(report);
  if (waited != soundErrNone) return waited;
  if (WIFSIGNALED(status)) {
    if (crashSignal(WTERMSIG(status))) return soundErrFileBad;
    noteSoundErrorDetail("the process checking it was ended by signal %d (%s) from outside", WTERMSIG(status),
                         strsignal(WTERMSIG(status)));
    return soundErrCheckEnded;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == childExitDamaged) return soundErrFileBad;
  if (WEXITSTATUS(status) == childExitFormat) return soundErrFormat;
  if (WEXITSTATUS(status) != childExitPlayable || found.frames <= 0) return soundErrFileBad;
  if (found.frames > static_cast<long long>(soundMaxStreamSeconds) * mixRate) return soundErrTooLong;
  *check = found;
  return soundErrNone;
}

void dropPendingCheck() {
  if (pendingCheck.child > 0) {
    killChild(pendingCheck.child);
    close(pendingCheck.report);
  }
  pendingCheck = PendingCheck{};
}

}  // namespace

void checkStreamAhead(const unsigned char* data, long long size, int mixRate) {
  dropPendingCheck();
  pid_t child = 0;
  int report = -1;
  // One that cannot be started is left to the open, which says why.
  if (startCheck(data, size, mixRate, &child, &report) == soundErrNone)
    pendingCheck = PendingCheck{data, size, mixRate, child, report};
}

SoundError checkStream(const unsigned char* data, long long size, int mixRate, bool inProcess, StreamCheck* check) {
  if (inProcess) {
    dropPendingCheck();
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    checkStreamTo(sink, data, size, mixRate);
    close(sink);
    return soundErrFileBad;
  }
  pid_t child = 0;
  int report = -1;
  const PendingCheck& ahead = pendingCheck;
  if (ahead.child > 0 && ahead.data == data && ahead.size == size && ahead.mixRate == mixRate) {
    child = ahead.child;
    report = ahead.report;
    pendingCheck = PendingCheck{};
  } else {
    dropPendingCheck();
    SoundError started = startCheck(data, size, mixRate, &child, &report);
    if (started != soundErrNone) return started;
  }
  return finishCheck(child, report, mixRate, check);
}

SampleFeed* feedOpen(const unsigned char* data, long long size, int mixRate, const StreamCheck& check, bool loop,
                     SoundError* error) {
  *error = soundErrMemory;
  SampleFeed* feed = new (std::nothrow) SampleFeed{};
  if (!feed) return nullptr;
  feed->lengthFrames = check.frames;
  feed->loop = loop;
  feed->exactSeek = check.exactSeek;
  feed->aheadFrames = static_cast<long long>(aheadSeconds * mixRate);
  feed->ringFrames = feed->aheadFrames + static_cast<long long>(keptSeconds * mixRate) + requestFrames;
  try {
    feed->ring.assign(static_cast<size_t>(2 * feed->ringFrames), 0);
  } catch (const std::bad_alloc&) {
    delete feed;
    return nullptr;
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *error = noProcess("a socket pair");
    delete feed;
    return nullptr;
  }
  pid_t child = startServer(ends[0], ends[1], data, size, mixRate, check.exactSeek);
  if (child < 0) child = forkServer(ends[1], data, size, mixRate, check.exactSeek);
  if (child < 0) {
    *error = noProcess("a process");
    close(ends[0]);
    close(ends[1]);
    delete feed;
    return nullptr;
  }
  close(ends[1]);
  feed->channel = ends[0];
  feed->child = child;
  try {
    feed->feeder = std::thread(feedLoop, feed);
  } catch (const std::system_error& failure) {
    errno = failure.code().value();
    *error = noProcess("a thread");
    close(feed->channel);
    killChild(child);
    delete feed;
    return nullptr;
  }
  *error = soundErrNone;
  return feed;
}

void feedClose(SampleFeed* feed) {
  if (!feed) return;
  {
    std::lock_guard<std::mutex> guard(feed->lock);
    feed->closing = true;
  }
  feed->changed.notify_all();
  // Ends a wait for an answer at once.
  shutdown(feed->channel, SHUT_RDWR);
  feed->feeder.join();
  close(feed->channel);
  killChild(feed->child);
  delete feed;
}

int feedTake(SampleFeed* feed, long long first, int16_t* out, int frames, bool wait) {
  std::unique_lock<std::mutex> guard(feed->lock);
  aim(feed, first);
  frames = static_cast<int>(std::min<long long>(frames, feed->lengthFrames - first));
  if (wait) {
    feed->changed.wait(guard, [feed, frames] {
      return feed->failed || feed->kept - feed->taken >= frames || atDataEnd(feed);
    });
  }
  int count = static_cast<int>(std::clamp<long long>(feed->kept - feed->taken, 0, frames));
  copyRing(feed, feed->base + feed->taken, out, count, false);
  feed->taken += count;
  if (count > 0) feed->changed.notify_all();
  // A failed feed gives silence in time, so the show goes on without its music.
  if (feed->failed && count < frames) {
    std::fill(out + 2 * count, out + 2 * frames, int16_t{0});
    count = frames;
  }
  return count;
}

void feedPrepare(SampleFeed* feed, long long first) {
  std::unique_lock<std::mutex> guard(feed->lock);
  if (first >= feed->lengthFrames) return;
  aim(feed, first);
  feed->changed.wait_for(guard, std::chrono::milliseconds(prepareWaitMs),
                         [feed] { return feed->failed || feed->kept > feed->taken; });
}
