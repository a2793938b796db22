#!/usr/bin/env bash
# The real program under strace, from the setup dialog through loading and a short show to its
# end: no file may be opened for writing, created, renamed, linked or removed anywhere (device
# nodes such as /dev/null aside). Mesa's shader cache would do all of that under ~/.cache.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/common.sh"

command -v strace >/dev/null || fail "strace is missing (scripts/deps.sh installs it)"
start_xvfb
make_show_dir 3
TRACE="$SHOW_DIR.trace"
(cd "$SHOW_DIR" && exec strace -f -qq -o "$TRACE" -e trace=%file "$BRELLOC") >"$SHOW_DIR.out" 2>"$SHOW_DIR.err" &
SHOW_PID=$!
answer_dialog
wait_exit 180 || fail "the show did not end with its 3-second music"
[ "$SHOW_STATUS" = 0 ] || fail "exit code $SHOW_STATUS (stderr: $(cat "$SHOW_DIR.err"))"
grep -q 'openat(AT_FDCWD, "data/80s.ogg"' "$TRACE" || fail "the trace does not show the music being read"

writes=$(grep -E '^[0-9]+ +(open|openat|openat2)\(' "$TRACE" | grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC' |
  grep -v '"/dev/')
changes=$(grep -E '^[0-9]+ +(creat|mkdir|mkdirat|rename|renameat|renameat2|unlink|unlinkat|link|linkat|symlink|symlinkat|truncate|mknod|mknodat)\(' "$TRACE")
[ -z "$writes$changes" ] || fail "the show wrote to disk:
$writes
$changes"
rm -f "$TRACE"
echo "ok: the whole run opens no file for writing and creates or changes none"
echo "1 passed, 0 failed"
