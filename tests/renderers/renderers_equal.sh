#!/bin/bash
# The shader renderer against the fixed-function one (the reference): the whole show captured on
# the manual clock, one frame a second, by fixed function and by the shaders in a GL 3.3 core
# context and in a GLES 3.0 one (the path WebGL 2 takes); every pair of frames within PSNR 38 dB
# and a mean absolute difference of 1.5 levels per channel.
# Usage: renderers_equal.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source"
capture() {  # NAME RENDERER CONTEXT
  mkdir "$work/$1"
  BRELLOC_SHADER_CONTEXT=$3 "$build/brelloc-capture" --renderer "$2" --frames "$work/$1" --fps 1 --size 480x270 2>/dev/null
}
capture fixed fixed ""
capture core shaders core
capture es shaders es
count=$(ls "$work/fixed" | wc -l)
[ "$count" -gt 150 ] || { echo "only $count frames captured"; exit 1; }
for kind in core es; do
  [ "$(ls "$work/$kind" | wc -l)" -eq "$count" ] || { echo "$kind: not as many frames as fixed function"; exit 1; }
  echo "shaders ($kind):"
  "$build/tools/frame_compare/compare_frames" "$work/fixed" "$work/$kind" --min-psnr 38 --max-mad 1.5 | tail -4
done
