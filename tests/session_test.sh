#!/usr/bin/env bash
# Whole sessions with the real program, driven through the X server as a
# person drives it: type an address, press Enter, read the message and press
# OK, press the spin button, let it spin, close the window. The program must
# end with status 0 and leave the page's photo in its working directory. A
# second session ends by SIGTERM (a logout) while the readiness message is
# open: status 0 too, and no process of the program left running.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
pid=
finish() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "session_test: $*" >&2; exit 1; }

cat > "$work/page.html" <<'HTML'
<!doctype html><html><body style="margin:0;background:#c03030"></body></html>
HTML
cd "$work"

# xdotool gives up on an X error when a window goes while it looks (a message
# box closing): the search is repeated until it finds one.
window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
message_gone() {
  for _ in $(seq 100); do xdotool search --onlyvisible --name '^Раскрутка сайта$' >/dev/null || return 0; sleep 0.1; done
  return 1
}
# Runs in a session of its own, so that what it starts can be found afterwards.
start_and_load() {
  setsid "$program" & pid=$!
  main=$(window '^Раскрутка сайтов$') || fail "the main window did not appear"
  xdotool windowactivate --sync "$main"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 0 "file://$work/page.html"
  xdotool key Return
  box=$(window '^Раскрутка сайта$') || fail "no readiness message"
}
expect_end_with_status_0() {
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end $1"
  local status=0
  wait "$pid" || status=$?
  sleep 0.5
  local left
  left=$(ps -o pid=,stat=,args= -s "$pid" | awk '$2 !~ /^Z/') || true
  pid=
  [ "$status" -eq 0 ] || fail "the program ended with status $status $1"
  [ -z "$left" ] || fail "left running $1: $left"
}

start_and_load
xdotool windowactivate --sync "$box"
xdotool key Return
message_gone || fail "the readiness message stayed"
# The spin button, in the window's client area.
xdotool mousemove --window "$main" 94 573 click 1
for _ in $(seq 100); do [ -s 1.jpg ] && break; sleep 0.1; done
size=$(jpegtopnm 1.jpg 2>/dev/null | head -c 20 | sed -n 2p) || true
[ "$size" = "982 462" ] || fail "1.jpg is not a 982x462 JPEG (got '$size')"
sleep 1  # spinning
wmctrl -i -c "$main"
expect_end_with_status_0 "after its window was closed"

start_and_load
kill -TERM "$pid"
expect_end_with_status_0 "on SIGTERM with a message open"
echo "session_test: spun and closed; ended by SIGTERM; status 0 both times"
