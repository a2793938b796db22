#!/usr/bin/env bash
# The setup dialog of the real program under Xvfb: it shows the banner above the lists; Esc and
# the window manager's close leave it open; Return starts the show; "Exit" ends the program with
# code 0 before any show window exists. The window is shown by a child process that is gone once
# the show starts. Without GTK's module beside it, the program names the file and ends. A
# screenshot of the dialog goes to /tmp/setup-dialog.png.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"

SCREENSHOT=/tmp/setup-dialog.png

start_xvfb
make_show_dir 120

# Waits up to $1 seconds for the dialog; sets DIALOG.
wait_dialog() {
  for _ in $(seq $(($1 * 10))); do
    DIALOG=$(xdotool search --name '^NOLT$' 2>/dev/null | head -n 1)
    [ -n "$DIALOG" ] && { sleep 0.5; return 0; }
    kill -0 "$SHOW_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

dialog_open() { xdotool search --name '^NOLT$' >/dev/null 2>&1; }
show_window_open() { xdotool search --name "^$CAPTION\$" >/dev/null 2>&1; }

# 1. The dialog as laid out: 216 x 120 dialog units are 324 x 195 pixels; the banner is painted.
start_show
wait_dialog 30 || fail "no setup dialog (stderr: $(cat "$SHOW_DIR.err"))"
geometry=$(xwininfo -id "$DIALOG")
width=$(echo "$geometry" | awk '/Width:/ {print $2}')
height=$(echo "$geometry" | awk '/Height:/ {print $2}')
[ "$width" = 324 ] && [ "$height" = 195 ] || fail "the dialog is ${width}x${height}, not 324x195"
import -window "$DIALOG" "$SCREENSHOT" 2>/dev/null || fail "no screenshot of the dialog"
banner_colours=$(convert "$SCREENSHOT" -crop 320x100+2+2 +repage -format %k info:)
[ "$banner_colours" -gt 500 ] || fail "the banner area has only $banner_colours colours"
lists_colours=$(convert "$SCREENSHOT" -crop 320x60+2+105 +repage -format %k info:)
[ "$lists_colours" -gt 2 ] || fail "the list area is blank"
echo "ok: the dialog is 324x195 with its banner (screenshot $SCREENSHOT)"
# GTK's memory must not stay with the show: the window belongs to a child of the program.
VIEW_PID=$(xdotool getwindowpid "$DIALOG" 2>/dev/null)
[ -n "$VIEW_PID" ] && [ "$VIEW_PID" != "$SHOW_PID" ] || fail "the dialog window is the program's own (pid ${VIEW_PID:-none})"
[ "$(awk '{print $4}' "/proc/$VIEW_PID/stat")" = "$SHOW_PID" ] || fail "the dialog's process is not a child of the program"
echo "ok: the dialog is shown by a child process"

# 2. Esc and the window manager's close request leave the dialog open and start nothing.
dialog_key "$DIALOG" Escape
"$CLOSE_WINDOW" "$DIALOG" || fail "could not send the close request"
sleep 1.5
kill -0 "$SHOW_PID" 2>/dev/null || fail "Esc or close ended the program"
dialog_open || fail "Esc or close removed the dialog"
show_window_open && fail "Esc or close started the show"
echo "ok: Esc and the close request leave the dialog open"

# 3. Return presses "Run": the dialog goes away and the show window comes up.
dialog_key "$DIALOG" Return
WINDOW=$(wait_window 60) || fail "Return did not start the show (stderr: $(cat "$SHOW_DIR.err"))"
dialog_open && fail "the dialog stayed open after Run"
kill -0 "$VIEW_PID" 2>/dev/null && fail "the dialog's process outlived the dialog"
# Esc ends the show; a message box from loading is answered instead, which also ends it. The
# show window fills the screen; a smaller window with the same caption is a message box.
for _ in $(seq 60); do
  kill -0 "$SHOW_PID" 2>/dev/null || break
  box=""
  show=""
  for id in $(xdotool search --onlyvisible --name "^$CAPTION\$" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
    if [ "${WIDTH:-0}" -ge 1280 ]; then show=$id; else box=$id; fi
  done
  if [ -n "$box" ]; then
    echo "note: loading stopped with a message box ($(cat "$SHOW_DIR.err")); answering it"
    xdotool key --window "$box" Return
  elif [ -n "$show" ]; then
    xdotool key --window "$show" Escape 2>/dev/null
  fi
  sleep 1
done
wait_exit 20 || fail "the show did not end"
[ "$SHOW_STATUS" = 0 ] || fail "run: exit code $SHOW_STATUS"
echo "ok: Return starts the show, which ends with code 0"

# 4. "Exit" ends the program at once with code 0 and no show window.
start_show
wait_dialog 30 || fail "no setup dialog the second time"
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
# The middle of "Exit": 142, 103 with 34 x 15 dialog units.
xdotool mousemove $((X + 213 + 25)) $((Y + 167 + 12)) click 1
for _ in $(seq 100); do
  show_window_open && fail "Exit opened a show window"
  kill -0 "$SHOW_PID" 2>/dev/null || break
  sleep 0.1
done
wait_exit 10 || fail "Exit did not end the program"
[ "$SHOW_STATUS" = 0 ] || fail "exit: exit code $SHOW_STATUS"
[ -s "$SHOW_DIR.err" ] && fail "exit: the program reported '$(cat "$SHOW_DIR.err")'"
echo "ok: Exit ends the program with code 0 and no show window"

# 5. Without GTK's module beside it the program names the missing file and ends with code 0.
cp "$BRELLOC" "$SHOW_DIR/brelloc-alone"
(cd "$SHOW_DIR" && exec ./brelloc-alone) >"$SHOW_DIR.out" 2>"$SHOW_DIR.err" &
SHOW_PID=$!
wait_exit 30 || fail "without the module the program did not end"
[ "$SHOW_STATUS" = 0 ] || fail "without the module: exit code $SHOW_STATUS"
grep -q "setup dialog cannot be shown: cannot load GTK's module: $SHOW_DIR/brelloc-gtk.so: cannot open" "$SHOW_DIR.err" ||
  fail "without the module the program reported '$(cat "$SHOW_DIR.err")'"
echo "ok: a missing module is named and ends the program with code 0"
echo "1 passed, 0 failed"
