#!/usr/bin/env bash
# The real program in a headless Wayland session (sway), with an X display beside it as on a
# desktop with XWayland: the dialog and the show come up natively on Wayland; a smaller mode of
# another shape keeps it, centred with black around it; Return alone runs the desktop's own size
# over the whole output, and Esc ends it with code 0; SDL_VIDEODRIVER=x11 is obeyed; at 200 % the
# show draws every pixel of the output; the compositor killed mid-show ends the program with a
# line on stderr and code 0. Screenshots come from grim, keys from wtype; pixels are read by
# e2e_picture_stats.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/support/sway.sh"

STATS="$BUILD_DIR/e2e_picture_stats"
SWAY_GREY="63,63,63"  # the compositor's own background, where no window covers the output

start_xvfb
make_show_dir 120
SHOT="$SHOW_DIR.png"

# The value of one line of picture_stats for the screenshot: stat <name>
stat() { "$STATS" "$SHOT" --colour "$SWAY_GREY" | sed -n "s/^$1 //p"; }

# Starts the show, gives the dialog the keys (wtype's arguments, if any) and Return, and waits
# until the show draws (a screenshot with something brighter than black). run_show <what> [keys]
run_show() {
  local what=$1
  start_show
  wait_sway_window 60 NOLT || fail "$what: no setup dialog on the Wayland session (stderr: $(cat "$SHOW_DIR.err"))"
  xdotool search --name '^NOLT$' >/dev/null 2>&1 && fail "$what: the dialog went to the X display"
  sleep 1
  # shellcheck disable=SC2086 # the keys are wtype's arguments
  [ -n "${2:-}" ] && { timeout 20 wtype -s 1000 $2 || fail "$what: wtype failed"; }
  wayland_key_until_seen Return || fail "$what: the dialog did not take Return"
  wait_sway_window 60 "$CAPTION" || fail "$what: no show window (stderr: $(cat "$SHOW_DIR.err"))"
  xdotool search --name "^$CAPTION\$" >/dev/null 2>&1 && fail "$what: the show went to the X display"
  # Loading, then two black seconds, then the first scenes.
  for _ in $(seq 240); do
    sleep 0.5
    kill -0 "$SHOW_PID" 2>/dev/null || fail "$what: the program ended (stderr: $(cat "$SHOW_DIR.err"))"
    wayland_screenshot "$SHOT"
    [ "$(stat content)" != none ] && [ "$(stat colour)" = 0.000000 ] && return 0
  done
  fail "$what: the show drew nothing the screenshots saw"
}

# Lets the show play and keeps the union of what its screenshots show in X0 Y0 X1 Y1, until
# `reached` holds for it or the time is up; every screenshot must be covered by the show's window.
# collect <seconds> <reached>
collect() {
  X0=99999 Y0=99999 X1=-1 Y1=-1
  local a b c d started=$SECONDS
  while [ $((SECONDS - started)) -lt "$1" ]; do
    sleep 0.5
    wayland_screenshot "$SHOT"
    [ "$(stat colour)" = 0.000000 ] || { cp "$SHOT" /tmp/wayland-session-failure.png;
      fail "the compositor's background shows beside the show window (/tmp/wayland-session-failure.png)"; }
    read -r a b c d <<<"$(stat content)"
    [ "$a" = none ] && continue
    [ "$a" -lt "$X0" ] && X0=$a
    [ "$b" -lt "$Y0" ] && Y0=$b
    [ "$c" -gt "$X1" ] && X1=$c
    [ "$d" -gt "$Y1" ] && Y1=$d
    "$2" && return 0
  done
  return 1
}

# The show reads its events between frames, which llvmpipe draws slowly on a busy machine; a key
# from a virtual keyboard that went away before the show bound it is lost, so Esc is pressed
# again while the show goes on.
end_with_escape() {
  for _ in 1 2 3; do
    wayland_key Escape 3000
    wait_exit 5 && break
  done
  kill -0 "$SHOW_PID" 2>/dev/null && fail "$1: Esc did not end the show"
  [ "$SHOW_STATUS" = 0 ] || fail "$1: exit code $SHOW_STATUS"
  [ -s "$SHOW_DIR.err" ] && fail "$1: the program reported '$(cat "$SHOW_DIR.err")'"
}

start_sway 1920x1080 1

# 1. A mode smaller than the output and of another shape (the last line: 640 x 480, 4:3) keeps
# its shape: the compositor does not switch modes, so the show draws 640 x 480 pixels in the
# middle of the full-screen window and black around them. Stretched, it would reach the output's
# edges. End picks the line; GTK on a fresh virtual keyboard takes it reliably only with more keys
# after it (moving to the shape list and placing its cursor changes nothing).
run_show "smaller mode" "-k End -s 300 -k Tab -s 300 -k Down"
inside_mode() { [ "$X0" -ge 640 ] && [ "$X1" -le 1279 ] && [ "$Y0" -ge 300 ] && [ "$Y1" -le 779 ]; }
spans_mode() { inside_mode && [ "$X0" -le 652 ] && [ "$X1" -ge 1267 ]; }
collect 60 spans_mode
inside_mode || fail "smaller mode: the picture spans $X0,$Y0..$X1,$Y1, outside the centred 640 x 480 at 640,300"
spans_mode || fail "smaller mode: the picture spans columns $X0..$X1, not the mode's 640..1279"
echo "ok: dialog and show on Wayland; 640 x 480 on a 1920 x 1080 output keeps its shape, centred ($X0,$Y0..$X1,$Y1)"
end_with_escape "smaller mode"

# 2. The desktop's own size, preselected: Return alone runs it over the whole 1920 x 1080 output.
run_show "desktop size"
[ "$(stat size)" = "1920 1080" ] || fail "desktop size: the output is $(stat size)"
spans_output() { [ "$X0" -le 16 ] && [ "$X1" -ge 1903 ]; }
collect 60 spans_output || fail "desktop size: the picture spans columns $X0..$X1 of 1920"
echo "ok: the desktop's size, preselected, fills the output's width ($X0..$X1)"
end_with_escape "desktop size"
echo "ok: Esc ends the show with code 0"

# 3. The user's own choice holds: SDL_VIDEODRIVER=x11 sends the dialog and the show to X.
SDL_VIDEODRIVER=x11 start_show
answer_dialog
wait_window 60 >/dev/null || fail "x11 chosen: no show window on the X display (stderr: $(cat "$SHOW_DIR.err"))"
sway_titles | grep -qx -e NOLT -e "$CAPTION" && fail "x11 chosen: a window went to the Wayland session"
kill -TERM "$SHOW_PID"
wait_exit 20 || fail "x11 chosen: SIGTERM did not end the program"
echo "ok: SDL_VIDEODRIVER=x11 in a Wayland session runs the dialog and the show on X"

stop_sway

# 4. At 200 % the output has 1920 x 1080 pixels for a 960 x 540 desktop: the show draws all of
# them. The protocol log tells the pixel size of every buffer the program hands the compositor;
# without high-DPI they would be 960 x 540, enlarged by the compositor.
start_sway 1920x1080 2
export WAYLAND_DEBUG=client
run_show "scale 2"
unset WAYLAND_DEBUG
collect 60 spans_output || fail "scale 2: the picture spans columns $X0..$X1 of 1920"
buffers=$(grep -o 'create_buffer(new id wl_buffer@[0-9]*, 0, [0-9]*, [0-9]*' "$SHOW_DIR.err" |
  sed 's/.*, 0, //; s/, / x /' | sort -u | tr '\n' ';')
grep -q 'set_buffer_scale(2)' "$SHOW_DIR.err" || fail "scale 2: no buffer is marked as drawn at scale 2"
case ";$buffers" in
  *";1920 x 1080;"*) ;;
  *) fail "scale 2: no 1920 x 1080 buffer; the buffers were: $buffers" ;;
esac
case ";$buffers" in *";960 x 540;"*) fail "scale 2: buffers of the desktop's units: $buffers" ;; esac
echo "ok: at scale 2 the show draws 1920 x 1080 pixels for the 960 x 540 desktop (buffers: $buffers)"

# 5. The compositor killed mid-show: a line on stderr, code 0.
kill -9 "$SWAY_PID"
wait_exit 20 || fail "compositor killed: the program did not end"
[ "$SHOW_STATUS" = 0 ] || fail "compositor killed: exit code $SHOW_STATUS"
grep -q "the connection to the display was lost" "$SHOW_DIR.err" ||
  fail "compositor killed: stderr was '$(cat "$SHOW_DIR.err")'"
echo "ok: the compositor killed mid-show ends the program with code 0 and a line on stderr"
echo "1 passed, 0 failed"
