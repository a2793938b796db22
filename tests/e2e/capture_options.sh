#!/usr/bin/env bash
# brelloc-capture's refusals: bad options end with exit code 2 before any work, outputs that
# cannot be written and a missing ffmpeg end with exit code 1, each with a message naming the
# problem, and none leaves a file behind.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"
CAPTURE="$(cd "$BUILD_DIR" && pwd)/brelloc-capture"
WORK="$(mktemp -d /tmp/brelloc-capture-options.XXXXXX)"
trap 'rm -rf "$WORK" "$XDG_RUNTIME_DIR"' EXIT
cd "$SOURCE_DIR" || fail "no source directory"
unset DISPLAY

# expect <exit code> <text the message must hold> <arguments...>
expect() {
  local code="$1" text="$2"
  shift 2
  local got
  env ${CAPTURE_PATH:+PATH="$CAPTURE_PATH"} "$CAPTURE" "$@" >"$WORK/out" 2>"$WORK/err"
  got=$?
  [ "$got" = "$code" ] || fail "brelloc-capture $*: exit $got, wanted $code ($(cat "$WORK/err"))"
  grep -qF -- "$text" "$WORK/err" || fail "brelloc-capture $*: message lacks '$text': $(cat "$WORK/err")"
  [ ! -e "$WORK/v.mp4" ] && [ ! -e "$WORK/s.png" ] || fail "brelloc-capture $*: left a file behind"
}

V="$WORK/v.mp4"
S="$WORK/s.png"
# Bad options: exit 2.
expect 2 "unknown option '--bogus'" --bogus --out "$V"
expect 2 "unknown option 'stray'" stray --out "$V"
expect 2 "--size needs a value" --out "$V" --size
expect 2 "--size '0x180'" --size 0x180 --out "$V"
expect 2 "--size '320x0'" --size 320x0 --out "$V"
expect 2 "--size 'wide'" --size wide --out "$V"
expect 2 "--size '20000x100'" --size 20000x100 --out "$V"
expect 2 "even width and height" --size 321x180 --out "$V"
expect 2 "even width and height" --size 320x181 --out "$V"
expect 2 "--fps '0'" --fps 0 --out "$V"
expect 2 "--fps '-30'" --fps -30 --out "$V"
expect 2 "--fps '29.97'" --fps 29.97 --out "$V"
expect 2 "--from is after --to" --from 4.5 --to 4.0 --out "$V"
expect 2 "--from '-1'" --from -1 --out "$V"
expect 2 "--to 99 is past the music" --to 99 --out "$V"
expect 2 "--from 40 is past the music" --from 40 --out "$V"
expect 2 "--still 99 is past the music" --still 99 --out "$S"
expect 2 "--still needs --out FILE.png" --still 1 --out "$V"
expect 2 "--still takes no --from or --to" --still 1 --from 0.5 --out "$S"
expect 2 "give --still S" --out "$S"
expect 2 "--out needs a .mp4 file" --out "$WORK/v.avi"
expect 2 "--frames and --out cannot be used together" --frames "$WORK/f" --out "$V"
expect 2 "nothing to do" --size 320x180
expect 2 "--aspect '5:4'" --aspect 5:4 --out "$V"
[ ! -e "$WORK/f" ] || fail "a refused --frames made its directory"

# Outputs that cannot be written: exit 1, the message names them.
expect 1 "cannot write $WORK/no/such/dir/v.mp4" --out "$WORK/no/such/dir/v.mp4"
mkdir "$WORK/taken.mp4"
expect 1 "cannot write $WORK/taken.mp4: it is a directory" --out "$WORK/taken.mp4"
expect 1 "cannot make the frames directory $WORK/no/such" --frames "$WORK/no/such"
touch "$WORK/plain"
expect 1 "cannot write frames into $WORK/plain: it is not a directory" --frames "$WORK/plain"

# An output that fails while it is written: ffmpeg's failure is reported, not a finished video.
ln -s /dev/full "$WORK/full.mp4"
"$CAPTURE" --to 0.05 --size 320x180 --fps 30 --out "$WORK/full.mp4" >/dev/null 2>"$WORK/err"
code=$?
[ "$code" = 1 ] || fail "writing to a full disk: exit $code"
grep -q "ffmpeg failed to write $WORK/full.mp4" "$WORK/err" || fail "writing to a full disk: $(cat "$WORK/err")"

# The show's own data errors: its message on stderr, exit code 1.
mkdir "$WORK/nodata"
(cd "$WORK/nodata" && "$CAPTURE" --still 1 --out "$S" >/dev/null 2>"$WORK/err")
code=$?
[ "$code" = 1 ] || fail "without data/: exit $code"
grep -qx "error opening file: data/80s.ogg" "$WORK/err" || fail "without data/: $(cat "$WORK/err")"
[ ! -e "$S" ] || fail "without data/: a still was left behind"

# Without ffmpeg on PATH video cannot be made; the message names the package.
CAPTURE_PATH="$WORK" expect 1 "install the Debian package 'ffmpeg'" --size 320x180 --out "$V"

"$CAPTURE" --help | grep -q -- "--still S --out FILE.png" || fail "--help lacks the still option"
echo "PASS"
