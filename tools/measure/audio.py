"""Decoding the song and the short-time spectra the music measures share."""
import subprocess

import numpy as np

RATE = 44100                      # Hz
PATTERN = 60.0 * 16.0 / 130.0     # seconds: 16 beats at 130 BPM


def decode(path):
    """The song as a (frames, 2) float array in -1..1, through sox."""
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "32",
                          "-c", "2", "-r", str(RATE), "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2).astype(np.float64)


def frames(mono, size, hop):
    """Hann-windowed frames of size samples every hop samples, one per row."""
    count = max(0, (len(mono) - size) // hop + 1)
    index = np.arange(size)[None, :] + hop * np.arange(count)[:, None]
    return mono[index] * np.hanning(size)[None, :]


def power_spectra(mono, size, hop):
    """Power spectra of the frames, and the start time of each frame in seconds."""
    spectra = np.abs(np.fft.rfft(frames(mono, size, hop), axis=1)) ** 2
    starts = np.arange(len(spectra)) * hop / RATE
    return spectra, starts


def k_weighting(freqs):
    """Power gain of the loudness pre-filter (high shelf +4 dB above about 1.5 kHz, high-pass
    near 38 Hz), evaluated from its two biquads at 48 kHz."""
    def biquad(b, a):
        z = np.exp(-2j * np.pi * freqs / 48000.0)
        return np.abs((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)) ** 2
    shelf = biquad([1.53512485958697, -2.69169618940638, 1.19839281085285],
                   [1.0, -1.69065929318241, 0.73248077421585])
    highpass = biquad([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])
    return shelf * highpass


def k_weighted(stereo):
    """The song through the loudness pre-filter, applied over its whole spectrum at once."""
    n = len(stereo)
    gain = np.sqrt(k_weighting(np.fft.rfftfreq(n, 1.0 / RATE)))
    return np.stack([np.fft.irfft(np.fft.rfft(stereo[:, c]) * gain, n) for c in (0, 1)], axis=1)


def short_term_loudness(stereo, window=0.4, hop=0.1):
    """K-weighted loudness (LUFS) of every window-second stretch every hop seconds, and the
    middle time of each stretch in seconds."""
    power = np.concatenate([[0.0], np.cumsum((k_weighted(stereo) ** 2).sum(axis=1))])
    size, step = int(window * RATE), int(hop * RATE)
    starts = np.arange(0, len(stereo) - size, step)
    mean = (power[starts + size] - power[starts]) / size
    return -0.691 + 10.0 * np.log10(mean + 1e-12), (starts + size / 2) / RATE
