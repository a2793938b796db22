#!/usr/bin/env bash
# What the desktop and the operator may do to the running show, on the real program under Xvfb:
# SIGTERM and SIGINT in the setup dialog, while loading and during the show; another program
# destroying the show window or killing the show's X connection; a storm of 10,000 keys. Each
# ends with code 0 (the storm with Esc afterwards) and a lost window says why on stderr.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"

start_xvfb
make_show_dir 120

wait_dialog() {
  for _ in $(seq 300); do
    xdotool search --name '^NOLT$' >/dev/null 2>&1 && { sleep 0.5; return 0; }
    kill -0 "$SHOW_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts the show and waits for its window.
run_until_window() {
  start_show
  answer_dialog
  wait_window 60 >/dev/null || fail "$1: no show window (stderr: $(cat "$SHOW_DIR.err"))"
}

# Lets the show play for a while, then sets WINDOW: the first window, made only to read the
# driver's capabilities, has the same caption and is gone by then.
play_then_find_window() {
  sleep 8
  kill -0 "$SHOW_PID" 2>/dev/null || fail "$1: the program ended by itself (stderr: $(cat "$SHOW_DIR.err"))"
  WINDOW=$(wait_window 10) || fail "$1: no show window"
}

expect_end() {
  wait_exit 30 || fail "$1: the program did not end"
  [ "$SHOW_STATUS" = 0 ] || fail "$1: exit code $SHOW_STATUS (stderr: $(cat "$SHOW_DIR.err"))"
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$SHOW_PID/status"; }

# 1. Signals while the setup dialog waits for an answer.
for signal in TERM INT; do
  start_show
  wait_dialog || fail "dialog $signal: no setup dialog (stderr: $(cat "$SHOW_DIR.err"))"
  kill -"$signal" "$SHOW_PID"
  expect_end "SIG$signal in the dialog"
  echo "ok: SIG$signal in the setup dialog ends the program with code 0"
done

# 2. SIGTERM while loading: the show window is up and the loading bar runs.
run_until_window "loading"
kill -TERM "$SHOW_PID"
expect_end "SIGTERM while loading"
echo "ok: SIGTERM while loading ends the program with code 0"

# 3. SIGINT during the show.
run_until_window "show"
play_then_find_window "show"
kill -INT "$SHOW_PID"
expect_end "SIGINT during the show"
echo "ok: SIGINT during the show ends the program with code 0"

# 4. Another program destroys the show window, or kills the show's X connection.
for action in destroy kill; do
  run_until_window "$action"
  play_then_find_window "$action"
  "$CLOSE_WINDOW" "$WINDOW" "$action" || fail "$action: the helper failed"
  expect_end "$action"
  case $action in
    destroy) grep -q "the show window was destroyed by another program" "$SHOW_DIR.err" ;;
    kill) grep -q "the connection to the display was lost" "$SHOW_DIR.err" ;;
  esac || fail "$action: stderr was '$(cat "$SHOW_DIR.err")'"
  echo "ok: $action of the show's window ends it with code 0 and a message"
done

# 5. 10,000 keys as fast as X takes them: the show keeps running, its memory stays flat, and
# Esc still ends it.
run_until_window "storm"
play_then_find_window "storm"
keys=()
for _ in $(seq 1250); do keys+=(Next Next Prior Home Pause Pause Next a); done
before=$(rss_kb)
xdotool windowfocus --sync "$WINDOW" >/dev/null 2>&1 || xdotool windowfocus "$WINDOW" >/dev/null 2>&1
xdotool key --delay 0 "${keys[@]}"
sleep 3
kill -0 "$SHOW_PID" 2>/dev/null || fail "storm: the show ended (stderr: $(cat "$SHOW_DIR.err"))"
after=$(rss_kb)
[ $((after - before)) -lt 16384 ] || fail "storm: memory grew from $before kB to $after kB"
press_key "$WINDOW" Escape
expect_end "storm"
echo "ok: 10,000 keys leave the show running with memory flat ($before kB -> $after kB); Esc ends it"
echo "1 passed, 0 failed"
