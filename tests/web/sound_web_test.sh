#!/usr/bin/env bash
# Runs the web sound layer's tests (built by scripts/web) under node, on tones made by sox.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tones="$(mktemp -d)"
trap 'rm -rf "$tones"' EXIT
# Bin b of a 1024-point FFT at 44100 Hz is centred on b x 44100 / 1024 Hz.
bin() { awk -v b="$1" 'BEGIN { printf "%.6f", b * 44100 / 1024 }'; }
tone() { sox -q -n -r "${4:-44100}" -c "$3" "$tones/$1" synth "$2" sine "${5:-440}" vol "${6:-0.5}"; }
tone tone_500ms.ogg 0.5 2
tone tone_300ms.ogg 0.3 2
tone tone_200ms.ogg 0.2 2
tone tone_20s.ogg 20 2
tone tone_22050hz.ogg 0.5 2 22050
# Full scale is left out: sox's Vorbis output does not reach it.
tone sine_bin40_amp50_stereo.ogg 1 2 44100 "$(bin 40)" 0.5
tone sine_bin40_amp50_mono.ogg 1 1 44100 "$(bin 40)" 0.5
tone sine_bin100_amp25_mono.ogg 1 1 44100 "$(bin 100)" 0.25
tone sine_bin7_amp25_stereo.ogg 1 2 44100 "$(bin 7)" 0.25
# Emscripten's loader fetches the WebAssembly with node's fetch, which cannot read a plain path.
exec node --no-experimental-fetch "$root/build-web/cmake/sound_web_test.js" --tones "$tones"
