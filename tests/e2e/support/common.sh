# Shared helpers of the end-to-end tests: a private Xvfb, a show directory, window waits.
# Sourced by tests/e2e/*.sh, which get the brelloc program and the source directory as arguments.

BRELLOC="$1"
SOURCE_DIR="$2"
BUILD_DIR="$(dirname "$BRELLOC")"
CLOSE_WINDOW="$BUILD_DIR/e2e_close_window"
CAPTION="Brelloc Summer 2007 invitation"
export SDL_AUDIODRIVER=dummy
# GTK wants a private runtime directory; CI may not have one.
XDG_RUNTIME_DIR="$(mktemp -d /tmp/brelloc-e2e-runtime.XXXXXX)"
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
unset SDL_VIDEODRIVER FUCK_NOLT

fail() {
  echo "FAIL: $*"
  exit 1
}

# Starts Xvfb on a free display number; sets DISPLAY and XVFB_PID.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 200); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
      done
      kill "$XVFB_PID" 2>/dev/null
    fi
  done
  fail "no Xvfb display could be started"
}

# A directory to run the show from: the repository's images and a generated music file.
# make_show_dir <seconds of music, or 0 for none>
make_show_dir() {
  SHOW_DIR="$(mktemp -d /tmp/brelloc-e2e.XXXXXX)"
  mkdir -p "$SHOW_DIR/data"
  local f
  for f in "$SOURCE_DIR"/data/*; do
    [ "$(basename "$f")" = "80s.ogg" ] || ln -s "$f" "$SHOW_DIR/data/"
  done
  if [ "$1" != "0" ]; then
    sox -q -n -r 44100 -c 2 "$SHOW_DIR/data/80s.ogg" synth "$1" sine 220 vol 0.3 || fail "sox could not make the tone"
  fi
}

# Types a key into the setup dialog: GTK takes only real input, not keys sent to a window, so the
# dialog gets the keyboard focus and the key goes through the XTEST extension.
dialog_key() {
  xdotool windowfocus "$1" >/dev/null 2>&1
  sleep 0.2
  xdotool key "$2"
}

# Gives a window the keyboard focus and presses a key as the user would (GTK and SDL ignore
# keys sent to a window directly). There is no window manager, so the focus is set by hand.
press_key() {
  xdotool windowfocus --sync "$1" >/dev/null 2>&1 || xdotool windowfocus "$1" >/dev/null 2>&1
  xdotool key "$2"
}

# Answers the setup dialog with Return when it is shown.
answer_dialog() {
  local id
  for _ in $(seq 600); do
    id=$(xdotool search --name '^NOLT$' 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      sleep 0.5
      dialog_key "$id" Return
      return 0
    fi
    kill -0 "$SHOW_PID" 2>/dev/null || return 0
    # The dialog may not exist in this build: the show window then comes up directly.
    xdotool search --name "^$CAPTION\$" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
}

# Waits up to $1 seconds for a window with the exact caption; prints its id.
wait_window() {
  local id
  for _ in $(seq $(($1 * 10))); do
    id=$(xdotool search --name "^$CAPTION\$" 2>/dev/null | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$SHOW_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to $1 seconds for the show to end; sets SHOW_STATUS.
wait_exit() {
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$SHOW_PID" 2>/dev/null; then
      wait "$SHOW_PID"
      SHOW_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

start_show() {
  (cd "$SHOW_DIR" && exec "$BRELLOC") >"$SHOW_DIR.out" 2>"$SHOW_DIR.err" &
  SHOW_PID=$!
}

cleanup() {
  [ -n "${SHOW_PID:-}" ] && kill -9 "$SHOW_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "${SHOW_DIR:-}" ] && rm -rf "$SHOW_DIR" "$SHOW_DIR.out" "$SHOW_DIR.err"
  rm -rf "$XDG_RUNTIME_DIR"
  return 0
}
trap cleanup EXIT
