#!/usr/bin/env bash
# The real program in a headless Wayland session (sway), with an X display beside it as on a
# desktop with XWayland: the dialog and the show come up natively on Wayland; Return runs the
# desktop's own size over the whole output and Esc ends it with code 0; a smaller mode keeps its
# shape, centred with black around it; at 200 % the show draws every pixel of the output; the
# compositor killed mid-show ends the program with a line on stderr and code 0.
# Screenshots come from grim, keys from wtype; pixels are read by e2e_picture_stats.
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

# Starts the show, answers the dialog with the given keys, and waits until the show draws (a
# screenshot with something brighter than black). run_show <what> <key>...
run_show() {
  local what=$1
  shift
  start_show
  wait_sway_window 60 NOLT || fail "$what: no setup dialog on the Wayland session (stderr: $(cat "$SHOW_DIR.err"))"
  xdotool search --name '^NOLT$' >/dev/null 2>&1 && fail "$what: the dialog went to the X display"
  for key in "$@"; do wayland_key "$key"; done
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

# Lets the show play, and keeps the union of what its screenshots show: sets X0 Y0 X1 Y1.
# collect <screenshots>
collect() {
  X0=99999 Y0=99999 X1=-1 Y1=-1
  local a b c d
  for _ in $(seq "$1"); do
    sleep 1
    wayland_screenshot "$SHOT"
    [ "$(stat colour)" = 0.000000 ] || fail "the compositor's background shows beside the show window"
    read -r a b c d <<<"$(stat content)"
    [ "$a" = none ] && continue
    [ "$a" -lt "$X0" ] && X0=$a
    [ "$b" -lt "$Y0" ] && Y0=$b
    [ "$c" -gt "$X1" ] && X1=$c
    [ "$d" -gt "$Y1" ] && Y1=$d
  done
}

end_with_escape() {
  wayland_key Escape
  wait_exit 20 || fail "$1: Esc did not end the show"
  [ "$SHOW_STATUS" = 0 ] || fail "$1: exit code $SHOW_STATUS"
  [ -s "$SHOW_DIR.err" ] && fail "$1: the program reported '$(cat "$SHOW_DIR.err")'"
}

# 1. The desktop's own size, preselected: Return alone runs it over the whole 1920 x 1080 output.
start_sway 1920x1080 1
run_show "desktop size" Return
collect 6
[ "$(stat size)" = "1920 1080" ] || fail "desktop size: the output is $(stat size)"
[ "$X0" -le 8 ] && [ "$X1" -ge 1911 ] || fail "desktop size: the picture spans columns $X0..$X1 of 1920"
echo "ok: dialog and show on Wayland; the desktop's size fills the output's width ($X0..$X1)"
end_with_escape "desktop size"
echo "ok: Esc ends the show with code 0"

# 2. A mode smaller than the output (the line after the desktop's: 1280 x 1024, 5:4) keeps its
# shape: the compositor does not switch modes, so the show draws 1280 x 1024 pixels in the middle
# of the full-screen window and black around them. Stretched, it would reach the output's edges.
run_show "smaller mode" Down Return
collect 6
[ "$X0" -ge 320 ] && [ "$X1" -le 1599 ] && [ "$Y0" -ge 28 ] && [ "$Y1" -le 1051 ] ||
  fail "smaller mode: the picture spans $X0,$Y0..$X1,$Y1, outside the centred 1280 x 1024 at 320,28"
[ "$X0" -le 328 ] && [ "$X1" -ge 1591 ] ||
  fail "smaller mode: the picture spans columns $X0..$X1, not the mode's 320..1599"
echo "ok: 1280 x 1024 on a 1920 x 1080 output keeps its shape, centred ($X0,$Y0..$X1,$Y1)"
end_with_escape "smaller mode"
stop_sway

# 3. At 200 % the output has 1920 x 1080 pixels for a 960 x 540 desktop: the show draws all of
# them. The protocol log tells the pixel size of every buffer the program hands the compositor;
# without high-DPI they would be 960 x 540, enlarged by the compositor.
start_sway 1920x1080 2
export WAYLAND_DEBUG=client
run_show "scale 2" Return
unset WAYLAND_DEBUG
collect 3
[ "$X0" -le 8 ] && [ "$X1" -ge 1911 ] || fail "scale 2: the picture spans columns $X0..$X1 of 1920"
buffers=$(grep -o 'create_buffer(new id wl_buffer@[0-9]*, 0, [0-9]*, [0-9]*' "$SHOW_DIR.err" |
  sed 's/.*, 0, //; s/, / x /' | sort -u | tr '\n' ';')
grep -q 'set_buffer_scale(2)' "$SHOW_DIR.err" || fail "scale 2: no buffer is marked as drawn at scale 2"
case ";$buffers" in
  *";1920 x 1080;"*) ;;
  *) fail "scale 2: no 1920 x 1080 buffer; the buffers were: $buffers" ;;
esac
case ";$buffers" in *";960 x 540;"*) fail "scale 2: buffers of the desktop's units: $buffers" ;; esac
echo "ok: at scale 2 the show draws 1920 x 1080 pixels for the 960 x 540 desktop (buffers: $buffers)"

# 4. The compositor killed mid-show: a line on stderr, code 0.
kill -9 "$SWAY_PID"
wait_exit 20 || fail "compositor killed: the program did not end"
[ "$SHOW_STATUS" = 0 ] || fail "compositor killed: exit code $SHOW_STATUS"
grep -q "the connection to the display was lost" "$SHOW_DIR.err" ||
  fail "compositor killed: stderr was '$(cat "$SHOW_DIR.err")'"
echo "ok: the compositor killed mid-show ends the program with code 0 and a line on stderr"
echo "1 passed, 0 failed"
