#!/usr/bin/env bash
# The setup dialog preselects the monitor shape nearest to the desktop's own, read from the X
# server as the program reads it: on a 16:9, a 16:10 and a 4:3 virtual screen.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"
SHAPE="$BUILD_DIR/e2e_dialog_shape"

for case in "1920x1080 16:9" "1280x800 16:10" "1024x768 4:3"; do
  size="${case% *}"
  want="${case#* }"
  XVFB_SCREEN="${size}x24" start_xvfb
  got=$("$SHAPE" 2>&1) || fail "$size: $got"
  [ "$got" = "$size $want" ] || fail "on a $size screen the dialog preselects '$got', not $want"
  echo "ok: $size preselects $want"
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
done
echo "PASS"
