#!/usr/bin/env bash
# Capture speed of brelloc-capture: frames per second, ratio to real time and where the time
# goes, at 640x360 30 fps and 1920x1080 60 fps.
#
#   bench/capture_speed.sh [build dir] [from to]
#
# Without a range it captures the whole show (minutes at 640x360, long at 1920x1080); with one
# (song positions in patterns, e.g. "0 1") it captures that stretch. Run from the repository
# root. Prints the capture's own summary (drawing, read-back, waiting for the encoder) and the
# CPU seconds of the capture and of ffmpeg, which are steadier than wall time on a busy machine.
set -euo pipefail
build="${1:-build}"
range=()
label="the whole show"
if [ $# -ge 3 ]; then
  range=(--from "$2" --to "$3")
  label="patterns $2 .. $3"
fi
out="$(mktemp -d /tmp/brelloc-capture-speed.XXXXXX)"
trap 'rm -rf "$out"' EXIT
unset DISPLAY
for setting in "640x360 30" "1920x1080 60"; do
  set -- $setting
  echo "== $1 at $2 fps, $label"
  /usr/bin/time -f "cpu: %U s user, %S s system (capture and ffmpeg), %e s wall, %M KiB peak" \
    "$build/brelloc-capture" --size "$1" --fps "$2" "${range[@]}" --out "$out/speed.mp4" 2>&1 |
    grep -v '^frame '
done
