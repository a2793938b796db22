#!/usr/bin/env bash
# Bad files and a bad environment, one row each, on the real program under Xvfb: every row ends
# in its own message (a box, echoed on stderr) and exit code 0; a damaged picture only warns and
# the show plays on to the end of its short music.
# Rows run four at a time, each with its own Xvfb, so that the table costs the time of a few
# loadings rather than of all of them.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"

CAPTION_RE="^$CAPTION\$"
PARALLEL_ROWS=4
FIXTURES="$(mktemp -d /tmp/brelloc-e2e-fixtures.XXXXXX)"
RESULTS="$FIXTURES/results"
mkdir -p "$RESULTS"
trap 'cleanup; rm -rf "$FIXTURES"' EXIT

# Fixtures: pictures made from the show's own, music made with sox.
convert "$SOURCE_DIR/data/flare.jpg" -colorspace CMYK "$FIXTURES/cmyk.jpg"
convert "$SOURCE_DIR/data/flowthing.jpg" -resize 64x64! "$FIXTURES/flow64.jpg"
convert "$SOURCE_DIR/data/quorvel80_alpha.jpg" -resize 50% "$FIXTURES/alpha-half.jpg"
printf 'plain text, not a picture\n' >"$FIXTURES/text.jpg"
# A picture cut inside its scan data, and one whose frame header claims 60000 x 60000.
head -c 1500 "$SOURCE_DIR/data/flare.jpg" >"$FIXTURES/cut.jpg"
python3 - "$SOURCE_DIR/data/flare.jpg" "$FIXTURES/huge.jpg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
i = data.index(b'\xff\xc0')
data[i + 5:i + 9] = (60000).to_bytes(2, 'big') + (60000).to_bytes(2, 'big')
open(sys.argv[2], 'wb').write(data)
PY
sox -q -n -r 44100 -c 2 "$FIXTURES/tone.ogg" synth 3 sine 220 vol 0.3
head -c "$(( $(stat -c %s "$FIXTURES/tone.ogg") / 2 ))" "$FIXTURES/tone.ogg" >"$FIXTURES/tone-cut.ogg"

# Prepares the show directory for one row: $1 is what to do to data/.
prepare() {
  make_show_dir 3
  local data="$SHOW_DIR/data"
  case "$1" in
    none) ;;
    missing-picture) rm "$data/flare.jpg" ;;
    empty-picture) rm "$data/flare.jpg"; : >"$data/flare.jpg" ;;
    *-picture) rm "$data/flare.jpg"; cp "$FIXTURES/${1%-picture}.jpg" "$data/flare.jpg" ;;
    flow64) rm "$data/flowthing.jpg"; cp "$FIXTURES/flow64.jpg" "$data/flowthing.jpg" ;;
    alpha-half) rm "$data/quorvel80_alpha.jpg"; cp "$FIXTURES/alpha-half.jpg" "$data/quorvel80_alpha.jpg" ;;
    text-music) cp "$FIXTURES/text.jpg" "$data/80s.ogg" ;;
    cut-music) cp "$FIXTURES/tone-cut.ogg" "$data/80s.ogg" ;;
    fifo-music) rm "$data/80s.ogg"; mkfifo "$data/80s.ogg" ;;
    huge-music) rm "$data/80s.ogg"; truncate -s 5G "$data/80s.ogg" ;;
    crash-music) cp "$2" "$data/80s.ogg" ;;
  esac
}

# Runs one row: answers the dialog, waits for the expected text on stderr, confirms every box
# with Return, and wants a box seen and exit code 0. Extra environment comes in $ENV_ROW, a
# command that runs the program (such as a resource limit) in $WRAP_ROW.
run_row() {
  local name="$1" expected="$2"
  (cd "$SHOW_DIR" && exec env $ENV_ROW $WRAP_ROW "$BRELLOC") >"$SHOW_DIR.out" 2>"$SHOW_DIR.err" &
  SHOW_PID=$!
  answer_dialog
  local seen="" alternatives=() patterns=()
  # EXPECTED may list messages that each pass, separated by '|'.
  IFS='|' read -ra alternatives <<<"$expected"
  for alternative in "${alternatives[@]}"; do patterns+=(-e "$alternative"); done
  for _ in $(seq 1200); do
    grep -qF "${patterns[@]}" "$SHOW_DIR.err" && { seen=1; break; }
    kill -0 "$SHOW_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$seen" ] || fail "$name: no message '$expected' (stderr: $(cat "$SHOW_DIR.err"))"
  # The box and the show window carry the same caption; Return does nothing to the show, whose
  # window fills the screen.
  local boxes=0
  for _ in $(seq 300); do
    kill -0 "$SHOW_PID" 2>/dev/null || break
    for id in $(xdotool search --name "$CAPTION_RE" 2>/dev/null); do
      WIDTH=""
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
      [ -n "$WIDTH" ] && [ "$WIDTH" -lt 1280 ] && boxes=$((boxes + 1))
      press_key "$id" Return 2>/dev/null
    done
    sleep 0.3
  done
  wait_exit 60 || fail "$name: the program did not end"
  [ "$SHOW_STATUS" = 0 ] || fail "$name: exit code $SHOW_STATUS (stderr: $(cat "$SHOW_DIR.err"))"
  [ "$boxes" -gt 0 ] || fail "$name: no message box was seen"
  echo "ok: $name -> '$expected', exit code 0"
}

# A private Xvfb on a display number that Xvfb picks itself, so that rows started together never
# share one; sets DISPLAY and XVFB_PID.
start_row_xvfb() {
  local number_file
  number_file="$(mktemp "$FIXTURES/display.XXXXXX")"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  [ -s "$number_file" ] || fail "no Xvfb display could be started"
  export DISPLAY=":$(head -n 1 "$number_file")"
  for _ in $(seq 200); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "Xvfb on $DISPLAY does not answer"
}

ROWS=0
row() {  # row NAME PREPARATION EXPECTED [ENVIRONMENT] [FIXTURE] [WRAPPER]
  ROWS=$((ROWS + 1))
  local result="$RESULTS/$(printf %02d "$ROWS")"
  (
    trap - EXIT
    SHOW_PID="" XVFB_PID="" SHOW_DIR=""
    row_cleanup() {
      [ -n "$SHOW_PID" ] && kill -9 "$SHOW_PID" 2>/dev/null
      [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
      [ -n "$SHOW_DIR" ] && rm -rf "$SHOW_DIR" "$SHOW_DIR.out" "$SHOW_DIR.err"
    }
    fail() {
      echo "FAIL: $*"
      row_cleanup
      exit 1
    }
    start_row_xvfb
    ENV_ROW="${4:-}"
    WRAP_ROW="${6:-}"
    prepare "$2" "${5:-}"
    run_row "$1" "$3"
    row_cleanup
  ) >"$result" 2>&1 &
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL_ROWS" ]; do sleep 0.5; done
}

row "missing picture" missing-picture "error opening file: data/flare.jpg"
row "empty picture" empty-picture "error decoding JPEG file: data/flare.jpg ("
row "not a JPEG" text-picture "error decoding JPEG file: data/flare.jpg ("
row "CMYK picture" cmyk-picture "data/flare.jpg"
row "60000 x 60000 declared" huge-picture "image too large for a texture: data/flare.jpg is 60000 x 60000 pixels"
row "picture cut in its scan" cut-picture "warning: damaged JPEG file: data/flare.jpg ("
row "flow picture of the wrong size" flow64 "the flow picture is 64 x 64 pixels"
row "alpha picture of another size" alpha-half "image sizes differ: colour data/quorvel80_color.jpg is"
row "music that is not Vorbis" text-music "error playing music file data/80s.ogg: Unknown file format"
row "music cut short" cut-music "error playing music file data/80s.ogg: Error loading file"
row "music file is a FIFO" fifo-music "error opening file: data/80s.ogg"
row "music file of 5 GiB" huge-music "file too large: data/80s.ogg is 5368709120 bytes"
for crash in "$SOURCE_DIR"/fuzz/regressions/music/*; do
  [ -f "$crash" ] || continue
  row "music that crashes the decoder ($(basename "$crash"))" crash-music \
    "error playing music file data/80s.ogg: Error loading file" "" "$crash"
done
row "no audio device" none "error: Error initializing output device." "SDL_AUDIODRIVER=nonexistent"
# 580 MiB of address space run out while the pictures load, or, where the threads' heaps took less
# of it this time, when the music's feeding thread wants its stack; GTK's box then needs memory
# that the program no longer has. (The program maps no GTK: with 600 MiB, 20 MiB more than its
# libraries' share, a thread's heap fitted instead and the driver's shader compiler, which does not
# survive a failed allocation, ran out first.)
row "580 MiB of address space" none "out of memory|the system refused a thread" "" "" "prlimit --as=608174080"
wait
failed=0
for result in "$RESULTS"/*; do
  cat "$result"
  grep -q "^ok: " "$result" || failed=$((failed + 1))
done
[ "$failed" = 0 ] || fail "$failed of $ROWS rows failed"
echo "1 passed, 0 failed"
