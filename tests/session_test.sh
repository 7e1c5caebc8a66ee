#!/usr/bin/env bash
# A whole session with the real program, driven through the X server as a
# person drives it: type an address, press Enter, read the message and press
# OK, press the spin button, let it spin, close the window. The program must
# end with status 0 and leave the page's photo in its working directory.
set -euo pipefail
program=$1
work=$(mktemp -d)
pid=
finish() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "session_test: $*" >&2; exit 1; }

cat > "$work/page.html" <<'HTML'
<!doctype html><html><body style="margin:0;background:#c03030"></body></html>
HTML
cd "$work"
"$program" & pid=$!

window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
main=$(window '^Раскрутка сайтов$') || fail "the main window did not appear"
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 0 "file://$work/page.html"
xdotool key Return

box=$(window '^Раскрутка сайта$') || fail "no readiness message"
xdotool windowactivate --sync "$box"
xdotool key Return
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Раскрутка сайта$' >/dev/null || break; sleep 0.1; done

# The spin button, in the window's client area.
xdotool mousemove --window "$main" 94 573 click 1
for _ in $(seq 100); do [ -s 1.jpg ] && break; sleep 0.1; done
size=$(jpegtopnm 1.jpg 2>/dev/null | head -c 20 | sed -n 2p) || true
[ "$size" = "982 462" ] || fail "1.jpg is not a 982x462 JPEG (got '$size')"
sleep 1  # spinning

wmctrl -i -c "$main"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window was closed"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "session_test: spun, closed, status 0"
