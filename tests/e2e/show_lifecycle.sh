#!/usr/bin/env bash
# The real program under Xvfb: it reaches the frame loop and plays its music; Esc, closing the
# window, SIGTERM and the end of the music each end it with code 0; a missing music file stops
# it with a message box; nothing is written to its directory.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"

start_xvfb

# Starts the show and waits for its window. The first window, made only to read the driver's
# capabilities, carries the same caption and is replaced at once: the show window is the one
# that remains.
run_until_window() {
  start_show
  answer_dialog
  wait_window 60 >/dev/null || fail "$1: no show window (stderr: $(cat "$SHOW_DIR.err"))"
  sleep 1
  WINDOW=$(wait_window 10) || fail "$1: the show window went away (stderr: $(cat "$SHOW_DIR.err"))"
}

# 1. The music's end notice ends the show by itself: proof that the frame loop ran.
make_show_dir 3
before=$(cd "$SHOW_DIR" && find . | sort)
run_until_window "music end"
started=$(date +%s)
wait_exit 90 || fail "the show did not end with its 3-second music"
[ "$SHOW_STATUS" = 0 ] || fail "music end: exit code $SHOW_STATUS"
[ -s "$SHOW_DIR.err" ] && fail "music end: the show reported '$(cat "$SHOW_DIR.err")'"
# Loading, the two black seconds and three seconds of music.
[ $(( $(date +%s) - started )) -ge 5 ] || fail "music end: the show ended too early"
after=$(cd "$SHOW_DIR" && find . | sort)
[ "$before" = "$after" ] || fail "the show wrote to its directory"
rm -rf "$SHOW_DIR"
echo "ok: the end of the music ends the show with code 0, nothing written"

# 2. Esc in the frame loop.
make_show_dir 120
run_until_window "escape"
sleep 4
kill -0 "$SHOW_PID" 2>/dev/null || fail "escape: the show ended before Esc"
press_key "$WINDOW" Escape
wait_exit 20 || fail "Esc did not end the show"
[ "$SHOW_STATUS" = 0 ] || fail "escape: exit code $SHOW_STATUS"
echo "ok: Esc ends the show with code 0"

# 3. The window manager's close request.
run_until_window "close"
sleep 3
"$CLOSE_WINDOW" "$WINDOW" || fail "could not send the close request"
wait_exit 20 || fail "closing the window did not end the show"
[ "$SHOW_STATUS" = 0 ] || fail "close: exit code $SHOW_STATUS"
echo "ok: closing the window ends the show with code 0"

# 4. SIGTERM ends it like a close.
run_until_window "sigterm"
sleep 4
kill -TERM "$SHOW_PID"
wait_exit 20 || fail "SIGTERM did not end the show"
[ "$SHOW_STATUS" = 0 ] || fail "sigterm: exit code $SHOW_STATUS"
echo "ok: SIGTERM ends the show with code 0"
rm -rf "$SHOW_DIR"

# 5. No music file: a message box over the show window; confirming it ends the program with 0.
make_show_dir 0
run_until_window "no music"
box=""
# Loading comes first; on a busy machine llvmpipe can take a while over it.
for _ in $(seq 1200); do
  ids=$(xdotool search --name "^$CAPTION\$" 2>/dev/null)
  for id in $ids; do [ "$id" != "$WINDOW" ] && box=$id; done
  [ -n "$box" ] && break
  kill -0 "$SHOW_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$box" ] || fail "no message box for the missing music file (stderr: $(cat "$SHOW_DIR.err"))"
sleep 0.5
press_key "$box" Return
wait_exit 20 || fail "the program did not end after the message box"
[ "$SHOW_STATUS" = 0 ] || fail "no music: exit code $SHOW_STATUS"
echo "ok: a missing music file shows a box and ends with code 0"

# 6. No display at all: the message goes to stderr, the exit code is 0.
(cd "$SHOW_DIR" && env -u DISPLAY "$BRELLOC") >"$SHOW_DIR.out" 2>"$SHOW_DIR.err"
status=$?
[ "$status" = 0 ] || fail "no display: exit code $status"
grep -q "No display found" "$SHOW_DIR.err" || fail "no display: stderr was '$(cat "$SHOW_DIR.err")'"
echo "ok: without a display the message goes to stderr"
echo "1 passed, 0 failed"
