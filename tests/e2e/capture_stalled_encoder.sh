#!/usr/bin/env bash
# brelloc-capture whose ffmpeg stops reading its frames (stalled, or writing to a stalled disk):
# SIGTERM still ends the capture within seconds, Ctrl-C twice at once, each with its exit code,
# a message saying what became of the video, and no unplayable file left behind.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"
CAPTURE="$(cd "$BUILD_DIR" && pwd)/brelloc-capture"
WORK="$(mktemp -d /tmp/brelloc-capture-stalled.XXXXXX)"
CAPTURE_PID=""
trap '[ -n "$CAPTURE_PID" ] && kill -9 "$CAPTURE_PID" 2>/dev/null; rm -rf "$WORK" "$XDG_RUNTIME_DIR"' EXIT
cd "$SOURCE_DIR" || fail "no source directory"
unset DISPLAY

# An ffmpeg that starts its file as the real one does (48 bytes of MP4 header), then never reads.
mkdir "$WORK/bin"
cat >"$WORK/bin/ffmpeg" <<'FAKE'
#!/bin/sh
for last; do :; done
head -c 48 /dev/zero >"$last"
echo $$ >"$FAKE_PID_FILE"
exec sleep 600
FAKE
chmod +x "$WORK/bin/ffmpeg"

# stop <name> <signal> <count> <exit code> <message>
stop() {
  local name="$1" signal="$2" count="$3" code="$4" message="$5" out="$WORK/$1.mp4"
  PATH="$WORK/bin:$PATH" FAKE_PID_FILE="$WORK/$name.pid" "$CAPTURE" --to 1 --size 320x180 --fps 30 --out "$out" 2>"$WORK/$name.err" &
  CAPTURE_PID=$!
  # The fake's file appears with the first frame, which fills the pipe at once.
  for _ in $(seq 1200); do
    [ -e "$out" ] && break
    kill -0 "$CAPTURE_PID" 2>/dev/null || fail "$name: the capture ended early ($(cat "$WORK/$name.err"))"
    sleep 0.1
  done
  [ -e "$out" ] || fail "$name: the encoder never started"
  sleep 2
  for _ in $(seq "$count"); do
    kill "-$signal" "$CAPTURE_PID"
    sleep 0.3
  done
  local ended=""
  for _ in $(seq 300); do
    kill -0 "$CAPTURE_PID" 2>/dev/null || { ended=1; break; }
    sleep 0.1
  done
  [ -n "$ended" ] || fail "$name: the capture still ran 30 s after the stop ($(cat "$WORK/$name.err"))"
  wait "$CAPTURE_PID"
  local got=$?
  CAPTURE_PID=""
  [ "$got" = "$code" ] || fail "$name: exit $got, wanted $code ($(cat "$WORK/$name.err"))"
  grep -qF -- "$message" "$WORK/$name.err" || fail "$name: message lacks '$message': $(cat "$WORK/$name.err")"
  [ ! -e "$out" ] || fail "$name: the unplayable $(stat -c %s "$out")-byte file was left"
  kill -0 "$(cat "$WORK/$name.pid")" 2>/dev/null && fail "$name: the stalled ffmpeg was left running"
  echo "ok: $name ends with $code and no file"
}

stop sigterm TERM 1 143 "ffmpeg did no work for 5 seconds after the stop: it was ended before it finished"
stop ctrl-c-twice INT 2 130 "ffmpeg was given up at the second stop request"
echo "PASS"
