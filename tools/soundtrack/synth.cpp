// Oscillators, envelopes, the filter and every voice of the track: analogue-style drums and
// subtractive synth voices.
#include "soundtrack.h"

#include <algorithm>
#include <cmath>

namespace soundtrack {

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr float dt = 1.0f / sampleRate;  // seconds per sample

// Takes a fractional pitch so that glides and vibrato can move between semitones. Pitch 69 gives
// 440 Hz and each 12 steps double it, so the default 57 gives 220 Hz.
float midiHz(double pitch) { return float(440.0 * std::pow(2.0, (pitch - 69.0) / 12.0)); }

// Band-limited step correction for the saw and pulse oscillators.
float polyBlep(float phase, float inc) {
  // Only the samples within one step of the wrap are corrected. With inc 0.01, phase 0.005 gives t
  // = 0.5 and -0.25, and phase 0.995 gives +0.25, so the saw passes through 0.74 and -0.74 instead
  // of 0.99 and -0.99. With inc 0 neither branch is taken, so nothing divides by zero.
  if (phase < inc) {
    float t = phase / inc;
    return t + t - t * t - 1.0f;
  }
  if (phase > 1.0f - inc) {
    float t = (phase - 1.0f) / inc;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

struct Saw {
  float phase = 0;  // turns
  float next(float hz) {
    float inc = hz * dt;
    float v = 2.0f * phase - 1.0f - polyBlep(phase, inc);
    phase += inc;
    // One subtraction is enough only while hz stays below the sample rate; beyond that the phase
    // would leave 0..1 and the step correction would miss the wrap.
    if (phase >= 1.0f) phase -= 1.0f;
    return v;
  }
};

struct Pulse {
  float phase = 0;  // turns
  float next(float hz, float width) {
    float inc = hz * dt;
    float v = phase < width ? 1.0f : -1.0f;
    v += polyBlep(phase, inc);
    // The pulse also jumps down at width, so the phase is shifted to put that edge at zero and the
    // same correction is subtracted there. With width 0.3, phase 0.1 becomes -0.2 and wraps to
    // 0.8.
    float shifted = phase - width;
    if (shifted < 0) shifted += 1.0f;
    v -= polyBlep(shifted, inc);
    phase += inc;
    if (phase >= 1.0f) phase -= 1.0f;
    return v;
  }
};

struct Sine {
  double phase = 0;  // radians
  float next(float hz) {
    float v = float(std::sin(phase));
    phase += twoPi * hz * dt;
    if (phase > twoPi) phase -= twoPi;
    return v;
  }
};

// Linear attack, exponential decay to sustain, exponential release after the gate closes.
float adsr(float t, float gate, float attack, float decay, float sustain, float release) {
  float level;
  if (t < attack) {
    level = t / attack;
  } else {
    level = sustain + (1.0f - sustain) * std::exp(-(t - attack) / decay);
  }
  if (t >= gate) {
    // The release starts from the level the envelope had when the gate closed, even in mid-attack,
    // so there is no jump. A one-row bass note closes at 0.098 s with 0.75 + 0.25 * exp(-0.8),
    // about 0.86, and falls from there. The exponential never reaches zero; the caller's buffer
    // length ends the sound.
    float atGate = gate < attack ? gate / attack
                                 : sustain + (1.0f - sustain) * std::exp(-(gate - attack) / decay);
    level = atGate * std::exp(-(t - gate) / release);
  }
  return level;
}

// The extra frame keeps the buffer from being empty and covers the fraction cut off by the
// conversion: 0.5 s gives 22051 frames.
std::size_t framesFor(float seconds) { return std::size_t(seconds * sampleRate) + 1; }

// Classic six square oscillators at inharmonic ratios: the metal of hats and cymbals.
struct Metal {
  Pulse osc[6];
  float next(float base) {
    static const float ratios[6] = {1.0f, 1.4827f, 1.8003f, 2.5456f, 2.6302f, 3.8967f};
    float v = 0;
    // Each oscillator keeps its own phase between calls, so one Metal must serve a whole sound,
    // and a stereo voice needs one per side.
    for (int i = 0; i < 6; ++i) v += osc[i].next(base * ratios[i], 0.5f);
    return v / 6.0f;
  }
};

void fillMono(Stereo& out, std::size_t i, float v) {
  out.left[i] = v;
  out.right[i] = v;
}

Stereo kick(const Note& n, Noise& noise) {
  Stereo out = makeStereo(framesFor(0.55f));
  Sine body;
  Svf clickFilter;
  clickFilter.set(3000.0f, 0.2f);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    // The pitch starts at 47 + 125 + 300 = 472 Hz. The last term is gone within some 20 ms and
    // forms the knock; the slower one glides down to the 47 Hz body.
    float hz = 47.0f + 125.0f * std::exp(-t / 0.038f) + 300.0f * std::exp(-t / 0.004f);
    float v = body.next(hz) * std::exp(-t / 0.26f) * std::min(1.0f, t / 0.0008f);
    clickFilter.tick(noise.next());
    v += 0.35f * clickFilter.band * std::exp(-t / 0.006f);
    // Dividing by tanh(1.6) maps an input of 1 back to 1. Velocity is applied after the
    // saturation, so it changes the level but not the amount of distortion.
    v = std::tanh(1.6f * v) / std::tanh(1.6f);
    fillMono(out, i, v * n.velocity);
  }
  return out;
}

Stereo snare(const Note& n, Noise& noise) {
  Stereo out = makeStereo(framesFor(0.45f));
  Sine toneA, toneB;
  Svf high, highR;
  high.set(1400.0f, 0.1f);
  highR.set(1500.0f, 0.1f);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    float bend = 1.0f + 0.3f * std::exp(-t / 0.01f);
    float body = (0.6f * toneA.next(185.0f * bend) + 0.4f * toneB.next(330.0f * bend)) *
                 std::exp(-t / 0.06f);
    // The two sides draw successive noise values, so the rattle is wide while the tonal body stays
    // in the centre. Swapping or adding draws changes the sound of both.
    high.tick(noise.next());
    highR.tick(noise.next());
    // Tone lengthens the noise tail: 0.09 s at 0, 0.13 s at 0.5 and 0.17 s at 1.
    float env = std::exp(-t / (0.09f + 0.08f * n.tone));
    out.left[i] = n.velocity * (0.5f * body + 0.8f * high.high * env);
    out.right[i] = n.velocity * (0.5f * body + 0.8f * highR.high * env);
  }
  return out;
}

Stereo clap(const Note& n, Noise& noise) {
  Stereo out = makeStereo(framesFor(0.35f));
  Svf band;
  band.set(1300.0f, 0.55f);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    float env = 0;
    // Three bursts in adjoining 11 ms windows each restart at full level and fall to about 0.06,
    // which gives the separate slaps. The long tail takes over at 33 ms, where the last window
    // ends.
    for (float start : {0.0f, 0.011f, 0.022f}) {
      if (t >= start && t < start + 0.011f) env = std::max(env, std::exp(-(t - start) / 0.004f));
    }
    if (t >= 0.033f) env = std::max(env, std::exp(-(t - 0.033f) / 0.09f));
    band.tick(noise.next());
    fillMono(out, i, n.velocity * 2.2f * band.band * env);
  }
  return out;
}

Stereo hat(const Note& n, Noise& noise, float decay) {
  // Seven time constants bring the envelope to about 0.001, so the end of the buffer makes no
  // click. A decay of 0.035 s gives about 0.25 s of sound.
  Stereo out = makeStereo(framesFor(decay * 7.0f));
  Metal metal;
  Svf high;
  high.set(7500.0f, 0.2f);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    high.tick(0.6f * metal.next(400.0f) + 0.5f * noise.next());
    float env = std::exp(-t / decay) * std::min(1.0f, t / 0.0005f);
    fillMono(out, i, n.velocity * 0.9f * high.high * env);
  }
  return out;
}

Stereo crash(const Note& n, Noise& noise) {
  Stereo out = makeStereo(framesFor(2.4f));
  Metal metalL, metalR;
  Svf highL, highR;
  highL.set(4800.0f, 0.15f);
  highR.set(5200.0f, 0.15f);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    float env = 0.75f * std::exp(-t / 0.55f) + 0.25f * std::exp(-t / 0.04f);
    highL.tick(0.5f * metalL.next(330.0f) + 0.7f * noise.next());
    highR.tick(0.5f * metalR.next(347.0f) + 0.7f * noise.next());
    out.left[i] = n.velocity * 0.8f * highL.high * env;
    out.right[i] = n.velocity * 0.8f * highR.high * env;
  }
  return out;
}

Stereo tom(const Note& n, Noise& noise) {
  Stereo out = makeStereo(framesFor(0.5f));
  Sine body;
  float base = midiHz(n.pitch);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    float hz = base * (1.0f + 0.7f * std::exp(-t / 0.045f));
    float v = body.next(hz) * std::exp(-t / 0.11f) + 0.25f * noise.next() * std::exp(-t / 0.01f);
    fillMono(out, i, n.velocity * std::tanh(1.4f * v));
  }
  return out;
}

// Noise swept upwards through a band-pass plus a climbing saw: the build into a hit.
Stereo riser(const Note& n, Noise& noise) {
  float seconds = float(n.length * rowSeconds);
  Stereo out = makeStereo(framesFor(seconds));
  Svf bandL, bandR;
  Saw climb;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    // The clamp is needed because the buffer runs slightly past the note's length.
    float x = std::min(1.0f, t / seconds);
    if (i % 16 == 0) {
      // The cutoff rises by equal ratios, from 250 Hz through about 1580 Hz halfway to 10 kHz. It
      // is refreshed every 16 samples to save the pow and tan calls, and index 0 is included, so
      // the filters are set before their first tick.
      float cutoff = 250.0f * std::pow(40.0f, x);
      bandL.set(cutoff, 0.7f);
      bandR.set(cutoff * 1.06f, 0.7f);
    }
    bandL.tick(noise.next());
    bandR.tick(noise.next());
    // The square makes the climb late: 6 semitones at the halfway point, 24 at the end.
    float saw = 0.12f * climb.next(midiHz(n.pitch + 24.0 * x * x));
    float env = x * x;
    out.left[i] = n.velocity * env * (1.1f * bandL.band + saw);
    out.right[i] = n.velocity * env * (1.1f * bandR.band + saw);
  }
  return out;
}

// A deep falling sine under the biggest hits.
Stereo boom(const Note& n, Noise&) {
  Stereo out = makeStereo(framesFor(1.6f));
  Sine body;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    float hz = 38.0f + 40.0f * std::exp(-t / 0.08f);
    fillMono(out, i, n.velocity * body.next(hz) * std::exp(-t / 0.45f) * std::min(1.0f, t / 0.002f));
  }
  return out;
}

Stereo bass(const Note& n, Noise&) {
  // Closing the gate at 85 percent of the length leaves a gap that separates repeated notes. The
  // 0.08 s added to the buffer is four release time constants.
  float gate = float(n.length * rowSeconds) * 0.85f;
  Stereo out = makeStereo(framesFor(gate + 0.08f));
  Saw saw;
  Pulse sub;
  Svf filter;
  float hz = midiHz(n.pitch);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    if (i % 16 == 0) filter.set(140.0f + (300.0f + 1800.0f * n.tone) * std::exp(-t / 0.09f), 0.35f);
    filter.tick(0.7f * saw.next(hz * 1.003f) + 0.6f * sub.next(hz * 0.5f, 0.5f));
    float amp = adsr(t, gate, 0.002f, 0.12f, 0.75f, 0.02f);
    fillMono(out, i, n.velocity * amp * filter.low);
  }
  return out;
}

Stereo pad(const Note& n, Noise&) {
  float gate = float(n.length * rowSeconds);
  // The gate lasts the full length and the tail runs 1.2 s past it, so successive chords overlap
  // in the mix.
  Stereo out = makeStereo(framesFor(gate + 1.2f));
  Saw osc[4];
  Svf filterL, filterR;
  float hz = midiHz(n.pitch);
  const float detune[4] = {1.0041f, 0.9931f, 0.9959f, 1.0069f};  // about ±7 and ±12 cents
  // The starting phase depends on the pitch, so the notes of a chord open and close their filters
  // at different moments, yet each render is identical. Pitch 57 starts at 0.9 radians, pitch 60
  // at 3.6.
  float lfoPhase = float(n.pitch % 7) * 0.9f;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    if (i % 32 == 0) {
      float lfo = 0.5f + 0.5f * std::sin(lfoPhase + t * 0.9f);
      float cutoff = 350.0f + 2600.0f * n.tone * (0.7f + 0.3f * lfo) + 600.0f * std::min(1.0f, t / 1.5f) * n.tone;
      filterL.set(cutoff, 0.25f);
      filterR.set(cutoff * 1.08f, 0.25f);
    }
    float l = osc[0].next(hz * detune[0]) + osc[1].next(hz * detune[1]);
    float r = osc[2].next(hz * detune[2]) + osc[3].next(hz * detune[3]);
    filterL.tick(l);
    filterR.tick(r);
    float amp = adsr(t, gate, 0.35f, 1.0f, 0.85f, 0.45f) * n.velocity * 0.5f;
    out.left[i] = amp * filterL.low;
    out.right[i] = amp * filterR.low;
  }
  return out;
}

Stereo arp(const Note& n, Noise&) {
  float gate = float(n.length * rowSeconds) * 0.7f;
  Stereo out = makeStereo(framesFor(gate + 0.2f));
  Pulse pulse;
  Saw saw;
  Svf filter;
  float hz = midiHz(n.pitch);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    if (i % 16 == 0) filter.set(500.0f + 5500.0f * n.tone * std::exp(-t / 0.07f), 0.45f);
    filter.tick(0.6f * pulse.next(hz, 0.3f) + 0.4f * saw.next(hz * 1.004f));
    float amp = adsr(t, gate, 0.001f, 0.09f, 0.25f, 0.05f);
    fillMono(out, i, n.velocity * amp * filter.low);
  }
  return out;
}

Stereo lead(const Note& n, Noise&) {
  float gate = float(n.length * rowSeconds) * 0.92f;
  Stereo out = makeStereo(framesFor(gate + 0.3f));
  Saw sawA, sawB;
  Pulse low;
  Svf filter;
  Sine vibrato;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    // Vibrato stays out for the first 0.25 s and reaches its full 0.22 semitones at 0.55 s, so
    // short notes stay steady. The oscillator runs from the start, whatever the depth.
    float depth = 0.22f * std::clamp((t - 0.25f) / 0.3f, 0.0f, 1.0f);
    float hz = midiHz(n.pitch + depth * vibrato.next(5.6f));
    if (i % 16 == 0) filter.set(900.0f + 2200.0f * n.tone + 2500.0f * n.tone * std::exp(-t / 0.15f), 0.3f);
    filter.tick(0.5f * sawA.next(hz * 1.0035f) + 0.5f * sawB.next(hz * 0.9965f) +
                0.3f * low.next(hz * 0.5f, 0.4f));
    float amp = adsr(t, gate, 0.006f, 0.25f, 0.75f, 0.12f);
    fillMono(out, i, n.velocity * amp * filter.low);
  }
  return out;
}

// A bright chord-tone hit with a fast filter drop, layered per pitch by the score.
Stereo stab(const Note& n, Noise&) {
  // The length is fixed; the note's own length has no effect here.
  Stereo out = makeStereo(framesFor(0.7f));
  Saw a, b, c;
  Svf filter;
  float hz = midiHz(n.pitch);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    float t = i * dt;
    if (i % 16 == 0) filter.set(400.0f + 7000.0f * n.tone * std::exp(-t / 0.09f), 0.3f);
    filter.tick(a.next(hz * 1.006f) + b.next(hz * 0.994f) + 0.7f * c.next(hz * 2.0f));
    float amp = std::exp(-t / 0.16f) * std::min(1.0f, t / 0.001f);
    fillMono(out, i, n.velocity * 0.45f * amp * filter.low);
  }
  return out;
}

}  // namespace

float Noise::next() {
  // Unsigned overflow wraps, which supplies the generator's modulus of 2^32.
  state = state * 1664525u + 1013904223u;
  return float(int32_t(state)) * (1.0f / 2147483648.0f);
}

void Svf::set(float cutoff, float resonance) {
  // The tangent grows without bound towards half the sample rate, so the cutoff stops at 19845 Hz.
  // Voices can therefore pass computed cutoffs without checking them.
  cutoff = std::clamp(cutoff, 10.0f, sampleRate * 0.45f);
  g = float(std::tan(3.141592653589793 * cutoff / sampleRate));
  // Damping falls from 2 at no resonance to 0.1 at 0.95; at 1 it would be zero and the filter
  // would ring on. Only coefficients change here, not ic1 and ic2, so a voice can retune the
  // filter in mid-sound.
  k = 2.0f - 2.0f * resonance;
  a1 = 1.0f / (1.0f + g * (g + k));
  a2 = g * a1;
  a3 = g * a2;
}

void Svf::tick(float x) {
  float v3 = x - ic2;
  float v1 = a1 * ic1 + a2 * v3;
  float v2 = ic2 + a2 * ic1 + a3 * v3;
  // Both states are updated only after v1 and v2 have been computed from the old ones.
  ic1 = 2.0f * v1 - ic1;
  ic2 = 2.0f * v2 - ic2;
  low = v2;
  band = v1;
  high = x - k * v1 - v2;
}

Stereo makeStereo(std::size_t frames) {
  Stereo s;
  s.left.assign(frames, 0.0f);
  s.right.assign(frames, 0.0f);
  return s;
}

Stereo renderVoice(const Note& note, uint32_t seed) {
  Noise noise;
  // The state depends only on the seed, so a render can be repeated exactly. renderSong counts the
  // seed up per note, so equal hits get different noise, and reordering the score changes which
  // noise each note gets.
  noise.state = seed * 2654435761u + 12345u;
  switch (note.voice) {
    case Voice::kick: return kick(note, noise);
    case Voice::snare: return snare(note, noise);
    case Voice::clap: return clap(note, noise);
    case Voice::closedHat: return hat(note, noise, 0.035f);
    case Voice::openHat: return hat(note, noise, 0.16f);
    case Voice::crash: return crash(note, noise);
    case Voice::tom: return tom(note, noise);
    case Voice::riser: return riser(note, noise);
    case Voice::boom: return boom(note, noise);
    // An empty buffer adds nothing to the mix; duckCurve reads this note from the score itself.
    case Voice::pump: return makeStereo(0);
    case Voice::bass: return bass(note, noise);
    case Voice::pad: return pad(note, noise);
    case Voice::arp: return arp(note, noise);
    case Voice::lead: return lead(note, noise);
    case Voice::stab: return stab(note, noise);
  }
  return makeStereo(0);
}

}  // namespace soundtrack
