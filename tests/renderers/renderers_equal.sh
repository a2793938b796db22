#!/bin/bash
# The shader renderer against the fixed-function one (the reference): the whole show captured by
# both on the manual clock, one frame a second, and every pair of frames within PSNR 38 dB and a
# mean absolute difference of 1.5 levels per channel.
# Usage: renderers_equal.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source"
for renderer in fixed shaders; do
  mkdir "$work/$renderer"
  "$build/brelloc-capture" --renderer "$renderer" --frames "$work/$renderer" --fps 1 --size 480x270 2>/dev/null
done
count=$(ls "$work/fixed" | wc -l)
[ "$count" -gt 150 ] || { echo "only $count frames captured"; exit 1; }
"$build/tools/frame_compare/compare_frames" "$work/fixed" "$work/shaders" --min-psnr 38 --max-mad 1.5 | tail -4
