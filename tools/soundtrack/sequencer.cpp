// The sequencer: renders every note of the score at its row, routes the voices through the
// ducking bus, the delay and the reverb, and masters the mix with a fixed peak.
#include "soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace soundtrack {

namespace {

constexpr float masterDrive = 0.42f;  // linear gain of the summed mix into the limiter

// How one voice sits in the mix.
struct Routing {
  float gain;      // linear, dry level
  bool ducked;     // pumped down by the kick
  float reverb;    // send level
  float delay;     // send level
};

Routing routingOf(Voice voice) {
  switch (voice) {
    case Voice::kick: return {1.00f, false, 0.00f, 0.00f};
    case Voice::snare: return {0.55f, false, 0.22f, 0.00f};
    case Voice::clap: return {0.42f, false, 0.30f, 0.00f};
    case Voice::closedHat: return {0.22f, false, 0.00f, 0.00f};
    case Voice::openHat: return {0.18f, false, 0.05f, 0.00f};
    case Voice::crash: return {0.30f, false, 0.15f, 0.00f};
    case Voice::tom: return {0.85f, false, 0.20f, 0.00f};
    case Voice::riser: return {0.22f, false, 0.25f, 0.00f};
    case Voice::boom: return {0.45f, false, 0.00f, 0.00f};
    case Voice::pump: return {0.00f, false, 0.00f, 0.00f};
    case Voice::bass: return {0.50f, true, 0.00f, 0.00f};
    case Voice::pad: return {0.16f, true, 0.35f, 0.00f};
    case Voice::arp: return {0.16f, true, 0.10f, 0.40f};
    case Voice::lead: return {0.22f, false, 0.20f, 0.30f};
    case Voice::stab: return {0.30f, false, 0.25f, 0.20f};
  }
  return {0, false, 0, 0};
}

// Equal-power pan law.
void panGains(float pan, float& left, float& right) {
  float angle = (pan + 1.0f) * 0.25f * 3.14159265f;
  left = std::cos(angle) * 1.41421356f;
  right = std::sin(angle) * 1.41421356f;
}

void mixInto(Stereo& bus, const Stereo& sound, std::size_t start, float gain, float pan) {
  float gl, gr;
  panGains(pan, gl, gr);
  std::size_t n = std::min(sound.left.size(), bus.left.size() > start ? bus.left.size() - start : 0);
  for (std::size_t i = 0; i < n; ++i) {
    bus.left[start + i] += gain * gl * sound.left[i];
    bus.right[start + i] += gain * gr * sound.right[i];
  }
}

// Gain curve of the ducking bus: each kick pulls it down and it recovers over about a beat.
std::vector<float> duckCurve(const std::vector<Note>& score, std::size_t frames) {
  std::vector<float> depth(frames, 0.0f);
  for (const Note& n : score) {
    if (n.voice != Voice::kick && n.voice != Voice::pump) continue;
    std::size_t start = sampleAtRow(n.row);
    for (std::size_t i = 0; i < std::size_t(0.35 * sampleRate) && start + i < frames; ++i) {
      float t = float(i) / sampleRate;
      float d = 0.55f * n.velocity * std::min(1.0f, t / 0.004f) * std::exp(-t / 0.09f);
      depth[start + i] = std::max(depth[start + i], d);
    }
  }
  for (float& d : depth) d = 1.0f - d;
  return depth;
}

// Ping-pong echo of a dotted eighth with a darkening feedback path.
void applyDelay(const Stereo& in, Stereo& out) {
  std::size_t length = std::size_t(std::lround(3 * rowSeconds * sampleRate));
  std::vector<float> lineL(length, 0.0f), lineR(length, 0.0f);
  float dampL = 0, dampR = 0;
  const float feedback = 0.42f, damp = 0.35f;
  for (std::size_t i = 0, p = 0; i < in.left.size(); ++i, p = (p + 1) % length) {
    float echoL = lineL[p], echoR = lineR[p];
    out.left[i] += 0.5f * echoL;
    out.right[i] += 0.5f * echoR;
    dampL += damp * (echoR - dampL);
    dampR += damp * (echoL - dampR);
    lineL[p] = 0.5f * (in.left[i] + in.right[i]) + feedback * dampL;
    lineR[p] = feedback * dampR;
  }
}

// A small plate: parallel damped combs into series all-passes, one set per side.
struct Comb {
  std::vector<float> line;
  std::size_t pos = 0;
  float store = 0;
  float process(float x, float feedback, float damp) {
    float y = line[pos];
    store = y * (1.0f - damp) + store * damp;
    line[pos] = x + store * feedback;
    pos = (pos + 1) % line.size();
    return y;
  }
};

struct AllPass {
  std::vector<float> line;
  std::size_t pos = 0;
  float process(float x) {
    float b = line[pos];
    line[pos] = x + b * 0.5f;
    pos = (pos + 1) % line.size();
    return b - x;
  }
};

void applyReverb(const Stereo& in, Stereo& out) {
  static const int combLengths[6] = {1116, 1188, 1277, 1356, 1422, 1491};
  static const int allPassLengths[3] = {556, 441, 341};
  const int spread = 23;
  for (int side = 0; side < 2; ++side) {
    Comb combs[6];
    AllPass passes[3];
    for (int c = 0; c < 6; ++c) combs[c].line.assign(combLengths[c] + side * spread, 0.0f);
    for (int a = 0; a < 3; ++a) passes[a].line.assign(allPassLengths[a] + side * spread, 0.0f);
    std::vector<float>& target = side == 0 ? out.left : out.right;
    for (std::size_t i = 0; i < in.left.size(); ++i) {
      float x = 0.5f * (in.left[i] + in.right[i]) * 0.03f;
      float y = 0;
      for (Comb& c : combs) y += c.process(x, 0.83f, 0.3f);
      for (AllPass& a : passes) y = a.process(y);
      target[i] += y;
    }
  }
}

// Look-ahead peak limiter: the gain ramps down ahead of every peak that would pass the ceiling
// and recovers exponentially. Returns the deepest gain used.
float limit(Stereo& mix, float ceiling) {
  std::size_t frames = mix.left.size();
  std::vector<float> gain(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    float level = std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i]));
    gain[i] = level > ceiling ? ceiling / level : 1.0f;
  }
  const float attack = 1.0f + 1.0f / (0.0025f * sampleRate);  // per sample, ramping down
  for (std::size_t i = frames - 1; i-- > 0;) gain[i] = std::min(gain[i], gain[i + 1] * attack);
  const float release = 1.0f - std::exp(-1.0f / (0.12f * sampleRate));
  float deepest = 1.0f;
  for (std::size_t i = 1; i < frames; ++i) {
    gain[i] = std::min(gain[i], gain[i - 1] + (1.0f - gain[i - 1]) * release);
    deepest = std::min(deepest, gain[i]);
  }
  for (std::size_t i = 0; i < frames; ++i) {
    mix.left[i] *= gain[i];
    mix.right[i] *= gain[i];
  }
  return deepest;
}

// Runs the mix through two state-variable low-passes in series (24 dB per octave) inside each
// sweep; outside the sweeps the mix is left as it is.
void applySweeps(Stereo& mix, const std::vector<Sweep>& sweeps) {
  for (const Sweep& sweep : sweeps) {
    std::size_t from = sampleAtRow(rowsAt(sweep.from));
    std::size_t to = std::min(mix.left.size(), sampleAtRow(rowsAt(sweep.to)));
    Svf stages[2][2];  // [side][stage]
    for (std::size_t i = from; i < to; ++i) {
      if ((i - from) % 16 == 0) {
        float x = float(i - from) / float(to - from);
        float cutoff = sweep.cutoff0 * std::pow(sweep.cutoff1 / sweep.cutoff0, x);
        for (auto& side : stages)
          for (Svf& f : side) f.set(cutoff, 0.15f);
      }
      float* samples[2] = {&mix.left[i], &mix.right[i]};
      for (int side = 0; side < 2; ++side) {
        float v = *samples[side];
        for (Svf& f : stages[side]) {
          f.tick(v);
          v = f.low;
        }
        *samples[side] = v;
      }
    }
  }
}

}  // namespace

std::size_t sampleAtRow(double row) {
  return std::size_t(std::llround(row * rowSeconds * sampleRate));
}

std::size_t songFrames() { return sampleAtRow(rowsAt(songPatterns)); }

Stereo renderSong(const std::vector<Note>& score, const std::vector<Sweep>& sweeps, float peakLimit) {
  std::size_t frames = songFrames();
  Stereo dry = makeStereo(frames), ducked = makeStereo(frames);
  Stereo reverbSend = makeStereo(frames), delaySend = makeStereo(frames);
  uint32_t seed = 1;
  for (const Note& n : score) {
    Stereo sound = renderVoice(n, seed++);
    std::size_t start = sampleAtRow(n.row);
    Routing r = routingOf(n.voice);
    mixInto(r.ducked ? ducked : dry, sound, start, r.gain, n.pan);
    if (r.reverb > 0) mixInto(reverbSend, sound, start, r.gain * r.reverb, n.pan);
    if (r.delay > 0) mixInto(delaySend, sound, start, r.gain * r.delay, n.pan);
  }

  std::vector<float> duck = duckCurve(score, frames);
  Stereo mix = makeStereo(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    mix.left[i] = dry.left[i] + duck[i] * ducked.left[i];
    mix.right[i] = dry.right[i] + duck[i] * ducked.right[i];
  }
  applyDelay(delaySend, mix);
  applyReverb(reverbSend, mix);
  applySweeps(mix, sweeps);

  // The stream must end in silence: a short fade over the last quarter of a pattern, after the
  // last chord has mostly rung out.
  std::size_t fadeStart = sampleAtRow(rowsAt(songPatterns - 0.25));
  for (std::size_t i = fadeStart; i < frames; ++i) {
    float x = float(i - fadeStart) / float(frames - fadeStart);
    float g = 0.5f + 0.5f * std::cos(x * 3.14159265f);
    mix.left[i] *= g;
    mix.right[i] *= g;
  }

  // Remove DC and rumble below the kick with a gentle high-pass.
  float hpL = 0, hpR = 0, prevL = 0, prevR = 0;
  const float pole = 0.9965f;
  for (std::size_t i = 0; i < frames; ++i) {
    float l = mix.left[i], r = mix.right[i];
    hpL = pole * (hpL + l - prevL);
    hpR = pole * (hpR + r - prevR);
    prevL = l;
    prevR = r;
    mix.left[i] = hpL;
    mix.right[i] = hpR;
  }

  for (std::size_t i = 0; i < frames; ++i) {
    mix.left[i] *= masterDrive;
    mix.right[i] *= masterDrive;
  }
  float reduction = limit(mix, peakLimit * 0.97f);

  // Peak check before the mix leaves in floats for the encoder: scale down if anything is left
  // above the limit.
  float peak = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    peak = std::max(peak, std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i])));
  }
  if (peak > peakLimit) {
    float gain = peakLimit / peak;
    for (std::size_t i = 0; i < frames; ++i) {
      mix.left[i] *= gain;
      mix.right[i] *= gain;
    }
    peak = peakLimit;
  }
  std::printf("mix peak %.3f (%.2f dBFS), deepest limiting %.2f dB\n", peak,
              20.0 * std::log10(peak), 20.0 * std::log10(reduction));
  return mix;
}

}  // namespace soundtrack
