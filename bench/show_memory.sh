#!/usr/bin/env bash
# Peak resident memory of the real program as a viewer runs it: the setup dialog (answered with
# Return, its defaults), the loading, then the show on a private Xvfb with the repository's data
# and music, by default to the music's end (the program then ends by itself), else until
# SECONDS have passed since the music started: when the program starts its first child after its
# window appeared (the child that decodes the music as it plays; the music's check runs in a child
# started right after the dialog, beside the loading). Time is read from the clock, not
# counted in polls; on a loaded machine the music, and with it the show, may run slower than that
# clock. The screen, and with it the show's window, is WxH
# (default 1280x720). Prints the program's own peak (VmHWM), the largest peak of a child, and the
# largest sum over the program and its children seen at one time, of their resident memory (shared
# pages counted in each) and of their proportional shares (each shared page counted once). Build
# first (scripts/build).
#
# With --smaps FILE it keeps the program's memory map (/proc/PID/smaps) as it stood at the poll
# that saw its peak, and prints the resident memory of its largest mappings.
#
#   bench/show_memory.sh [--size WxH] [--smaps FILE] [SECONDS]
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
size=1280x720
seconds=""
smaps=""
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="${2:-}"; shift 2 ;;
    --smaps) smaps="${2:-}"; shift 2 ;;
    *) seconds="$1"; shift ;;
  esac
done
if ! [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { [ -n "$seconds" ] && ! [[ "$seconds" =~ ^[0-9]+([.][0-9]+)?$ ]]; }; then
  echo "usage: bench/show_memory.sh [--size WxH] [--smaps FILE] [SECONDS]" >&2
  exit 2
fi
export XVFB_SCREEN="${size}x24"
source "$root/tests/e2e/support/common.sh" "$root/build/brelloc" "$root"
# The dialog lists only modes below 1600 x 1200 unless the developer variable is set; set, it
# lists a screen of any size (and would let a fatal error return instead of ending the program,
# which a run that measures memory does not meet).
export FUCK_NOLT=1

start_xvfb
SHOW_DIR="$(mktemp -d /tmp/brelloc-memory.XXXXXX)"
mkdir -p "$SHOW_DIR/data"
ln -s "$root"/data/* "$SHOW_DIR/data/"

kb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
field() { awk -v f="$2" '$1 == f {print $2; exit}' "$1" 2>/dev/null; }

start_show
answer_dialog
wait_window 60 >/dev/null || fail "no show window (stderr: $(cat "$SHOW_DIR.err"))"
geometry=""
# A child still there when the window appears is the dialog's, on its way out, or the music's
# check; both are measured, neither marks the music's start.
dialog_children=" $(pgrep -P "$SHOW_PID" | tr '\n' ' ')"
peak=0 peak_at=0 children_peak=0 rss_sum_peak=0 pss_sum_peak=0 song_start="" song=0
while kill -0 "$SHOW_PID" 2>/dev/null; do
  children=$(pgrep -P "$SHOW_PID")
  now=$(date +%s.%N)
  if [ -z "$song_start" ]; then
    for child in $children; do [[ "$dialog_children" == *" $child "* ]] || song_start=$now; done
    # By the music's start the capability check's first window has made way for the show's.
    [ -n "$song_start" ] && window=$(wait_window 5) &&
      geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry/ {print $2}')
  fi
  [ -n "$song_start" ] && song=$(awk -v a="$now" -v b="$song_start" 'BEGIN {print a - b}')
  [ -n "$seconds" ] && awk -v s="$song" -v l="$seconds" 'BEGIN {exit !(s >= l)}' && break
  rss_sum=0 pss_sum=0
  for pid in "$SHOW_PID" $children; do
    hwm=$(field "/proc/$pid/status" VmHWM:)
    rss=$(field "/proc/$pid/status" VmRSS:)
    pss=$(field "/proc/$pid/smaps_rollup" Pss:)
    rss_sum=$((rss_sum + ${rss:-0}))
    pss_sum=$((pss_sum + ${pss:-0}))
    if [ "$pid" = "$SHOW_PID" ]; then
      if [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ]; then
        peak=$hwm peak_at=$song
        # The map at the poll nearest the peak: resident memory may have fallen a little since.
        [ -n "$smaps" ] && { echo "# song $song s, VmRSS $rss kB, VmHWM $hwm kB"; cat "/proc/$pid/smaps"; } >"$smaps" 2>/dev/null
      fi
    else
      [ -n "$hwm" ] && [ "$hwm" -gt "$children_peak" ] && children_peak=$hwm
    fi
  done
  [ "$rss_sum" -gt "$rss_sum_peak" ] && rss_sum_peak=$rss_sum
  [ "$pss_sum" -gt "$pss_sum_peak" ] && pss_sum_peak=$pss_sum
  sleep 0.1
done
if kill -0 "$SHOW_PID" 2>/dev/null; then
  press_key "$(wait_window 5)" Escape
  wait_exit 20 || fail "Esc did not end the show"
  ended="stopped with Esc $song s after the music started"
else
  wait "$SHOW_PID"
  code=$?
  [ "$code" -eq 0 ] || fail "the show ended with code $code (stderr: $(cat "$SHOW_DIR.err"))"
  ended="ended by itself $song s after the music started"
fi
echo "show window $geometry, $ended"
echo "peak resident memory of the program: $(kb "$peak") MB, reached by $peak_at s after the music started"
echo "largest peak of a child process: $(kb "$children_peak") MB (with the pages it shares with the program)"
echo "program and children together, largest sum seen: resident $(kb "$rss_sum_peak") MB (shared pages in each), proportional $(kb "$pss_sum_peak") MB (each page once)"
if [ -n "$smaps" ]; then
  echo "largest mappings at the peak (resident MB, by file or kind; $smaps):"
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "[anonymous]"}
       $1 == "Rss:" {rss[name] += $2}
       END {for (n in rss) if (rss[n] >= 512) printf "  %8.1f  %s\n", rss[n] / 1024, n}' "$smaps" | sort -rn
fi
