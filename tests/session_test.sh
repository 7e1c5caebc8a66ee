#!/usr/bin/env bash
# Whole sessions with the real program, driven through the X server as a
# person drives it: type an address, press Enter, read the message and press
# OK, press the spin button, watch it spin, close the window. The program must
# end with status 0 and leave the page's photo in its working directory. A
# second session, in English, ends by SIGTERM (a logout) while the readiness
# message is open: status 0 too, and no process of the program left running.
# Run by root with the engine's sandbox left on, the program says why it
# cannot run in a message box and on stderr, and ends with status 1.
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

# Runs COMMAND every 0.1 s until it succeeds, for at most 10 s.
eventually() {
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The program's visible window of exactly CAPTION (by its UTF-8 name: the
# older name property is Latin-1 under a C locale). xdotool gives up on an X
# error when a window goes while it looks (a message box closing): callers
# look again.
visible_window() {  # CAPTION
  local id
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
  done
  return 1
}
window() {  # CAPTION
  local id
  for _ in $(seq 300); do
    id=$(visible_window "$1") && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
no_window() { ! visible_window "$1" >/dev/null; }
alive() { kill -0 "$pid" 2>/dev/null; }
# The browser area of the main window, as the screen shows it. The window is
# looked up each time and a failed grab is a failure, never a picture of
# nothing: Qt may replace a top-level's X window while it is shown.
grab_browser_area() {
  local id sum
  id=$(visible_window "$main_caption") || return 1
  sum=$(xwd -silent -id "$id" 2>/dev/null | xwdtopnm 2>/dev/null | pnmcut 0 0 982 462 2>/dev/null | md5sum) || return 1
  echo "$sum"
}
browser_area() {
  eventually grab_browser_area || fail "cannot grab the main window$(alive || echo ': the program has ended')"
}
changed_from() { local now; now=$(grab_browser_area) && [ "$now" != "$1" ]; }

# Runs in a session of its own, so that what it starts can be found afterwards.
start_and_load() {  # WINDOW_CAPTION MESSAGE_CAPTION [VARIABLE=VALUE ...]
  main_caption=$1 message_caption=$2
  setsid env "${@:3}" "$program" & pid=$!
  main=$(window "$main_caption") || fail "the main window did not appear"
  xdotool windowactivate --sync "$main"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 0 "file://$work/page.html"
  xdotool key Return
  box=$(window "$message_caption") || fail "no readiness message"
}
expect_end_with_status_0() {
  eventually eval '! alive' || fail "the program did not end $1"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status $1"
  local session=$pid
  pid=
  left() { ps -o pid=,stat=,args= -s "$session" | awk '$2 !~ /^Z/' | grep .; }
  eventually eval '! left >/dev/null' || fail "left running $1: $(left)"
}

start_and_load 'Раскрутка сайтов' 'Раскрутка сайта' LC_ALL=C LANGUAGE=
xdotool windowactivate --sync "$box"
xdotool key Return
eventually no_window 'Раскрутка сайта' || fail "the readiness message stayed"
page=$(browser_area)
# The spin button, in the window's client area.
main=$(window "$main_caption") || fail "the main window went"
xdotool mousemove --window "$main" 94 573 click 1
eventually test -s 1.jpg || fail "no 1.jpg"
size=$(jpegtopnm 1.jpg 2>/dev/null | head -c 20 | sed -n 2p) || true
[ "$size" = "982 462" ] || fail "1.jpg is not a 982x462 JPEG (got '$size')"
# Spinning: the browser area shows something else than the page, and goes on changing.
eventually changed_from "$page" || fail "the page stayed on screen after the spin button"
frame=$(browser_area)
eventually changed_from "$frame" || fail "the view does not turn"
main=$(window "$main_caption") || fail "the main window went"
wmctrl -i -c "$main"
expect_end_with_status_0 "after its window was closed"

start_and_load 'Spinning Sites' 'Spinning a Site' LANG=en_US.UTF-8 LC_ALL= LANGUAGE=
kill -TERM "$pid"
expect_end_with_status_0 "on SIGTERM with a message open"

if [ "$(id -u)" -eq 0 ]; then
  setsid env -u QTWEBENGINE_DISABLE_SANDBOX -u QTWEBENGINE_CHROMIUM_FLAGS LC_ALL=C "$program" 2>"$work/stderr" & pid=$!
  box=$(window 'Раскрутка сайта') || fail "as root with the sandbox on: no message"
  alive || fail "as root with the sandbox on: ended before the message was read"
  xdotool windowactivate --sync "$box"
  xdotool key Return
  eventually eval '! alive' || fail "as root with the sandbox on: still running after the message"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 1 ] || fail "as root with the sandbox on: status $status"
  expected="kelvora: the engine's sandbox cannot run as root; set QTWEBENGINE_DISABLE_SANDBOX=1 to run without it"
  grep -Fxq "$expected" "$work/stderr" || fail "as root with the sandbox on, stderr: $(cat "$work/stderr")"
fi
echo "session_test: spun and closed; ended by SIGTERM in English; status 0 both times; root told why"
