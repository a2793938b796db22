#!/usr/bin/python3
"""Measures the soundtrack as a listener hears it against the picture:

  tools/measure/music.py [data/80s.ogg]

- the end: length of the file and the moment the last sound falls below -60 dBFS, against the
  picture's fade to black (the poster's last layer leaves at pattern 24.75);
- the peak in dBFS of the decoded file;
- loudness range: K-weighted loudness of 400 ms stretches every 100 ms, 95th minus 10th
  percentile, over the tunnel, block-field and chain stretches and every 30 s stretch of the main
  body (tunnel to the end of the chain, patterns 4.5 to 20.375);
- neighbouring patterns alike: per pattern the mean power spectrum of 8192-sample frames (hop
  4096, 30 Hz to 16 kHz), as log(1 + magnitude), and the cosine similarity of each pattern with
  the next;
- new harmony: per pattern the mean chroma (power of the bins from 150 Hz to 2 kHz, folded onto
  the 12 pitch classes, 8192-sample frames) and which patterns differ from every earlier one by a
  cosine below 0.95; the chroma of the two halves of the lifted climax (18.25 to 20) show the key.
Needs numpy (Debian: python3-numpy) and sox.
"""
import sys

import numpy as np

from audio import PATTERN, RATE, decode, power_spectra, short_term_loudness

BLACK_AT = 24.75          # patterns: the picture is black from here on
BODY = (4.5, 20.375)      # patterns: the main body
STRETCHES = (("tunnel", 4.5, 6.0), ("block field", 8.0, 12.5), ("chain", 16.25, 20.375))
NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def cosine(a, b):
    return float(a @ b / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-30))


def per_pattern(values, middles, count):
    """Mean of the rows of values whose middle time falls in each pattern."""
    pattern = middles / PATTERN
    return np.array([values[(pattern >= p) & (pattern < p + 1)].mean(axis=0) for p in range(count)])


def loudness_range(loudness, middles, a, b):
    part = loudness[(middles >= a) & (middles < b)]
    part = part[part > -70.0]
    return float(np.percentile(part, 95) - np.percentile(part, 10))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "data/80s.ogg"
    stereo = decode(path)
    mono = stereo.mean(axis=1)
    seconds = len(mono) / RATE
    count = int(np.ceil(seconds / PATTERN - 1e-9))

    print("== end")
    hop = int(0.05 * RATE)
    rms = np.sqrt(np.mean(mono[: len(mono) // hop * hop].reshape(-1, hop) ** 2, axis=1))
    loud = np.nonzero(20 * np.log10(rms + 1e-12) > -60.0)[0]
    last = (loud[-1] + 1) * hop / RATE if len(loud) else 0.0
    black = BLACK_AT * PATTERN
    print(f"picture black from {black:.2f} s; last sound above -60 dBFS ends {last:.2f} s "
          f"({last - black:+.2f} s); file ends {seconds:.2f} s ({seconds - black:+.2f} s)")

    print("== peak")
    peak = float(np.abs(stereo).max())
    print(f"peak {20 * np.log10(peak):.2f} dBFS; samples at full scale: "
          f"{int((np.abs(stereo) >= 0.9999).sum())}")

    print("== loudness range (400 ms, 95th - 10th percentile)")
    loudness, middles = short_term_loudness(stereo)
    for name, a, b in STRETCHES:
        print(f"{name:12s} {a:6.3f}-{b:6.3f}: {loudness_range(loudness, middles, a * PATTERN, b * PATTERN):5.2f} dB")
    ranges = [(t, loudness_range(loudness, middles, t, t + 30.0))
              for t in np.arange(BODY[0] * PATTERN, BODY[1] * PATTERN - 30.0 + 1e-6, 1.0)]
    worst = min(ranges, key=lambda r: r[1])
    print(f"every 30 s stretch of the main body (step 1 s): lowest {worst[1]:.2f} dB "
          f"(from {worst[0]:.1f} s), highest {max(r[1] for r in ranges):.2f} dB")

    spectra, starts = power_spectra(mono, 8192, 4096)
    middles = starts + 4096 / RATE
    freqs = np.fft.rfftfreq(8192, 1.0 / RATE)

    print("== neighbouring patterns (log-spectrum cosine similarity)")
    band = (freqs >= 30) & (freqs <= 16000)
    shape = np.log1p(np.sqrt(per_pattern(spectra[:, band], middles, count)))
    pairs = [(p, cosine(shape[p], shape[p + 1])) for p in range(count - 1)]
    print(" ".join(f"{p}-{p + 1}:{c:.3f}" for p, c in pairs))
    body = [c for p, c in pairs if 2 <= p <= 22]
    print(f"pairs 2-3 .. 22-23: highest {max(body):.3f}, at or above 0.99: "
          f"{sum(c >= 0.99 for c in body)} of {len(body)}")

    print("== chroma (150 Hz - 2 kHz)")
    band = (freqs >= 150) & (freqs <= 2000)
    classes = np.round(12 * np.log2(freqs[band] / 440.0) + 69).astype(int) % 12
    chroma_frames = np.stack([spectra[:, band][:, classes == c].sum(axis=1) for c in range(12)], axis=1)
    chroma = per_pattern(chroma_frames, middles, count)
    novel = [p for p in range(count) if all(cosine(chroma[p], chroma[q]) < 0.95 for q in range(p))]
    print(f"patterns whose chroma differs from every earlier one (cosine < 0.95): {len(novel)} of {count}: {novel}")
    for p in range(count):
        top = np.argsort(chroma[p])[::-1][:4]
        nearest = max(((cosine(chroma[p], chroma[q]), q) for q in range(p)), default=(0.0, -1))
        print(f"  pattern {p:2d}: strongest {' '.join(NAMES[c] for c in top):12s} "
              f"nearest earlier {nearest[1]:2d} at {nearest[0]:.3f}")


if __name__ == "__main__":
    main()
