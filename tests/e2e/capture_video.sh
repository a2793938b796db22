#!/usr/bin/env bash
# brelloc-capture --out FILE.mp4 without a display: ffprobe sees H.264 and AAC with the right
# frame count and duration, two runs decode to the same frames and sound, the big hit at 4.5 in
# the audio falls within one frame of the flash at 4.5 in the picture, and Ctrl-C in the middle
# leaves a playable file.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"
CAPTURE="$(cd "$BUILD_DIR" && pwd)/brelloc-capture"
WORK="$(mktemp -d /tmp/brelloc-capture-video.XXXXXX)"
trap 'rm -rf "$WORK" "$XDG_RUNTIME_DIR"' EXIT
cd "$SOURCE_DIR" || fail "no source directory"
unset DISPLAY
FPS=30

# 4.0 .. 4.5 patterns at 30 fps: frames 887 (the first at or after 29.538 s) to 997 (the first
# at or after 33.231 s), 111 frames, 3.7 s.
for run in 1 2; do
  "$CAPTURE" --from 4.0 --to 4.5 --size 320x180 --fps $FPS --out "$WORK/run$run.mp4" 2>"$WORK/err$run" ||
    fail "capture run $run: $(cat "$WORK/err$run")"
done
A="$WORK/run1.mp4"
probe() { ffprobe -v error -select_streams "$1" -show_entries "$2" -of default=nw=1:nk=1 "$A"; }
[ "$(probe v stream=codec_name,pix_fmt,width,height,nb_frames | tr '\n' ' ')" = "h264 320 180 yuv420p 111 " ] ||
  fail "video stream: $(probe v stream=codec_name,pix_fmt,width,height,nb_frames | tr '\n' ' ')"
[ "$(probe v stream=duration)" = "3.700000" ] || fail "video duration $(probe v stream=duration)"
[ "$(probe a stream=codec_name,sample_rate,channels | tr '\n' ' ')" = "aac 44100 2 " ] ||
  fail "audio stream: $(probe a stream=codec_name,sample_rate,channels | tr '\n' ' ')"
awk -v d="$(probe a stream=duration)" 'BEGIN { exit !(d > 3.65 && d < 3.75) }' || fail "audio duration $(probe a stream=duration)"

ffmpeg -v error -i "$A" -f framemd5 - >"$WORK/run1.md5" || fail "run 1 does not decode"
ffmpeg -v error -i "$WORK/run2.mp4" -f framemd5 - >"$WORK/run2.md5" || fail "run 2 does not decode"
cmp -s "$WORK/run1.md5" "$WORK/run2.md5" || fail "two runs decode to different frames or sound"

# The flash: the frame whose mean brightness jumps most over the frame before.
flash=$(ffmpeg -v error -i "$A" -vf scale=1:1:flags=area -f rawvideo -pix_fmt gray - | od -An -tu1 -v -w1 |
  awk 'NR > 1 && $1 - last > best { best = $1 - last; at = NR - 1 } { last = $1 } END { print at }')
# The hit: the 5 ms window, past the ringing of the hit at 4.0 that the stretch starts in, that is
# loudest against the 50 ms before it (the break before 4.5 has no drums).
hit=$(ffmpeg -v error -i "$A" -map 0:a -ac 1 -ar 44100 -f s16le - | od -An -td2 -v -w2 |
  awk '{ s += $1 * $1; if (++n == 220) { r[w++] = sqrt(s / n); s = 0; n = 0 } }
       END { for (i = 20; i < w; i++) { m = 1; for (j = i - 10; j < i; j++) if (r[j] > m) m = r[j];
             if (r[i] / m > best) { best = r[i] / m; at = i } } if (best > 2) print at }')
[ -n "$flash" ] && [ -n "$hit" ] || fail "no flash ($flash) or no hit ($hit) found"
awk -v f="$flash" -v h="$hit" -v fps=$FPS 'BEGIN { d = f / fps - h * 220 / 44100; if (d < 0) d = -d;
  printf "flash at %.4f s (frame %d), hit at %.4f s\n", f / fps, f, h * 220 / 44100; exit !(d <= 1 / fps) }' ||
  fail "the hit and the flash are more than one frame apart"
[ "$flash" = 110 ] || fail "the flash is at frame $flash of the video, not at the first frame at or after 4.5 (110)"

# Ctrl-C as a terminal sends it, to the capture's whole process group, in a capture of 0 .. 2
# (frames 0 to 444).
setsid "$CAPTURE" --from 0 --to 2 --size 320x180 --fps $FPS --out "$WORK/cut.mp4" 2>"$WORK/cut.err" &
pid=$!
for _ in $(seq 600); do
  grep -qE '^frame ([3-9][0-9]|[0-9]{3,})/' "$WORK/cut.err" && break
  sleep 0.1
done
kill -INT -- "-$pid"
wait "$pid"
code=$?
[ "$code" = 130 ] || fail "Ctrl-C: exit $code ($(cat "$WORK/cut.err"))"
grep -q "stopped by Ctrl-C after [0-9]* of 445 frames; $WORK/cut.mp4 holds them and plays" "$WORK/cut.err" ||
  fail "Ctrl-C: no notice ($(cat "$WORK/cut.err"))"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$WORK/cut.mp4")
[ -n "$frames" ] && [ "$frames" -gt 0 ] && [ "$frames" -lt 445 ] || fail "the interrupted video holds '$frames' frames"
[ -z "$(ffmpeg -v error -i "$WORK/cut.mp4" -f null - 2>&1)" ] || fail "the interrupted video does not play cleanly"
echo "PASS"
