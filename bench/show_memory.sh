#!/usr/bin/env bash
# Peak resident memory of the real program as a viewer runs it: the setup dialog (answered with
# Return, its defaults), the loading, then N seconds of show (default 30) on a private Xvfb with
# the repository's data and music. Prints the program's own peak (VmHWM) and the largest peak of
# its child processes (the dialog is shown and the music decoded in children). Build first
# (scripts/build).
#
#   bench/show_memory.sh [SECONDS]          (XVFB_SCREEN=1280x720x24 for another screen; default 1280x1024x24)
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/tests/e2e/support/common.sh" "$root/build/brelloc" "$root"
seconds="${1:-30}"

start_xvfb
SHOW_DIR="$(mktemp -d /tmp/brelloc-memory.XXXXXX)"
mkdir -p "$SHOW_DIR/data"
ln -s "$root"/data/* "$SHOW_DIR/data/"

start_show
children_peak=0
answer_dialog
wait_window 60 >/dev/null || fail "no show window (stderr: $(cat "$SHOW_DIR.err"))"
for _ in $(seq $((seconds * 10))); do
  kill -0 "$SHOW_PID" 2>/dev/null || fail "the show ended early (stderr: $(cat "$SHOW_DIR.err"))"
  for child in $(pgrep -P "$SHOW_PID"); do
    peak=$(awk '/^VmHWM/ {print $2}' "/proc/$child/status" 2>/dev/null)
    [ -n "$peak" ] && [ "$peak" -gt "$children_peak" ] && children_peak=$peak
  done
  sleep 0.1
done
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$SHOW_PID/status")
# At the end: what the program and its children hold together, each shared page counted once
# (proportional set size), and what the children hold on their own (the music's decoding child).
total_pss=0
children_private=0
for pid in "$SHOW_PID" $(pgrep -P "$SHOW_PID"); do
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null)
  total_pss=$((total_pss + ${pss:-0}))
  if [ "$pid" != "$SHOW_PID" ]; then
    private=$(awk '/^Private_(Clean|Dirty):/ {sum += $2} END {print sum + 0}' "/proc/$pid/smaps_rollup" 2>/dev/null)
    children_private=$((children_private + ${private:-0}))
  fi
done
size=$(xdotool getwindowgeometry "$(wait_window 5)" | awk '/Geometry/ {print $2}')
press_key "$(wait_window 5)" Escape
wait_exit 20 || fail "Esc did not end the show"
echo "show window $size, $seconds s of show"
echo "peak resident memory of the program: $(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}') MB"
echo "largest peak of a child process: $(awk -v k="$children_peak" 'BEGIN {printf "%.1f", k / 1024}') MB (with the pages it shares with the program)"
echo "at the end, children's own memory: $(awk -v k="$children_private" 'BEGIN {printf "%.1f", k / 1024}') MB; program and children together (PSS): $(awk -v k="$total_pss" 'BEGIN {printf "%.1f", k / 1024}') MB"
