#!/usr/bin/env bash
# brelloc-capture --still draws only the frames it must and lets the others merely advance the
# show; the still must still be the very frame a capture holds, pixel for pixel. Checked against
# captures that draw every frame, where the flow swarm has moved (0.5), inside a run of echo
# frames that show the frame before (6.45) and at 9.0. Runs without a display.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"
CAPTURE="$(cd "$BUILD_DIR" && pwd)/brelloc-capture"
WORK="$(mktemp -d /tmp/brelloc-capture-stills.XXXXXX)"
trap 'rm -rf "$WORK" "$XDG_RUNTIME_DIR"' EXIT
cd "$SOURCE_DIR" || fail "no source directory"
unset DISPLAY

# A low frame rate keeps the frames before 9.0 few; every frame from 0.3 and from 6.3 on is drawn.
OPTS=(--size 320x180 --fps 10)
"$CAPTURE" "${OPTS[@]}" --frames "$WORK/early" --from 0.3 --to 0.5 2>"$WORK/err" || fail "early frames: $(cat "$WORK/err")"
"$CAPTURE" "${OPTS[@]}" --frames "$WORK/late" --from 6.3 --to 9.0 2>"$WORK/err" || fail "late frames: $(cat "$WORK/err")"

# still <position> <frame number> <frames directory>
still() {
  "$CAPTURE" "${OPTS[@]}" --still "$1" --out "$WORK/still.png" 2>"$WORK/err" || fail "still $1: $(cat "$WORK/err")"
  [ -s "$3/$2.png" ] || fail "the capture holds no frame $2"
  cmp -s "$WORK/still.png" "$3/$2.png" || fail "the still at $1 differs from frame $2 of the capture"
}
# Frame n shows n / 10 s of music; one pattern is 16 x 60 / 130 s.
still 0.5 000037 "$WORK/early"
still 6.45 000477 "$WORK/late"
still 9.0 000665 "$WORK/late"
# The frames of a capture differ from each other: the comparison has teeth.
cmp -s "$WORK/late/000476.png" "$WORK/late/000477.png" && fail "two frames of the echo run are identical"
echo "PASS"
