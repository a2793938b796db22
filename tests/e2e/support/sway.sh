# A private headless Wayland session for the end-to-end tests: sway on its headless backend with
# the pixman renderer, screenshots with grim, keys with wtype. Sourced after common.sh.
#
# sway refuses to run as root, so as root it runs as "nobody" in a runtime folder of its own; the
# program runs as the test user against the socket's full path. Weston's headless backend is no
# use here: it offers no input seat, and SDL's Wayland driver then fails to start.

SWAY_USER=nobody

# Starts sway with one output of the given mode and scale; sets WAYLAND_DISPLAY (a full path),
# SWAYSOCK and SWAY_PID. start_sway <W>x<H> <scale>
start_sway() {
  SWAY_DIR="$(mktemp -d /tmp/brelloc-e2e-sway.XXXXXX)"
  chmod 755 "$SWAY_DIR"
  mkdir -p "$SWAY_DIR/runtime"
  chmod 700 "$SWAY_DIR/runtime"
  cat >"$SWAY_DIR/config" <<EOF
xwayland disable
output HEADLESS-1 mode $1 position 0 0 scale $2
default_border none
default_floating_border none
EOF
  chmod 644 "$SWAY_DIR/config"
  local run=()
  if [ "$(id -u)" = 0 ]; then
    chown "$SWAY_USER" "$SWAY_DIR/runtime"
    run=(setpriv --reuid="$SWAY_USER" --regid="$(id -g "$SWAY_USER")" --clear-groups --)
  fi
  "${run[@]}" env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$SWAY_DIR/runtime" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$SWAY_DIR/config" >"$SWAY_DIR/log" 2>&1 &
  SWAY_PID=$!
  local socket=""
  for _ in $(seq 200); do
    socket=$(ls "$SWAY_DIR/runtime"/wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
    SWAYSOCK=$(ls "$SWAY_DIR/runtime"/sway-ipc.* 2>/dev/null | head -n 1)
    if [ -n "$socket" ] && [ -n "$SWAYSOCK" ] && WAYLAND_DISPLAY="$socket" grim - >/dev/null 2>&1; then
      export WAYLAND_DISPLAY="$socket" SWAYSOCK
      return 0
    fi
    kill -0 "$SWAY_PID" 2>/dev/null || break
    sleep 0.1
  done
  fail "sway could not be started: $(tail -n 5 "$SWAY_DIR/log")"
}

stop_sway() {
  if [ -n "${SWAY_PID:-}" ]; then
    kill "$SWAY_PID" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$SWAY_PID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$SWAY_PID" 2>/dev/null
    wait "$SWAY_PID" 2>/dev/null
  fi
  SWAY_PID=""
  [ -n "${SWAY_DIR:-}" ] && rm -rf "$SWAY_DIR"
  SWAY_DIR=""
  unset WAYLAND_DISPLAY SWAYSOCK
  return 0
}

# The titles of the windows sway shows, one a line.
sway_titles() {
  swaymsg -t get_tree 2>/dev/null | grep -o '"name": "[^"]*"' | sed 's/"name": "//; s/"$//'
}

# Waits up to $1 seconds for a window titled $2.
wait_sway_window() {
  for _ in $(seq $(($1 * 10))); do
    sway_titles | grep -qx "$2" && return 0
    kill -0 "$SHOW_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Presses a key on a fresh virtual keyboard. Each wtype makes a new keyboard, which the focused
# program must bind before a key can reach it, so wtype waits before the key: a second, or $2
# milliseconds (a program that reads its events only between slow frames needs longer).
wayland_key() {
  sleep 0.3
  timeout 20 wtype -s "${2:-1000}" -k "$1"
}

# Presses a key until the screen changes, at most four times: a key that closes a still window
# (Return in the setup dialog) and does nothing more when pressed again.
wayland_key_until_seen() {
  local before
  before=$(grim - 2>/dev/null | md5sum)
  for _ in 1 2 3 4; do
    wayland_key "$1"
    sleep 0.5
    [ "$(grim - 2>/dev/null | md5sum)" != "$before" ] && return 0
  done
  return 1
}

# A screenshot of the whole output at its pixel size.
wayland_screenshot() {
  grim "$1" || fail "grim could not take a screenshot"
}

sway_cleanup() {
  cleanup
  stop_sway
}
trap sway_cleanup EXIT
