#!/usr/bin/env bash
# Sets up, builds and starts Kelvora. Without a display it starts the program
# on a virtual one, saves a picture of its window and ends it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages
build_kelvora --target kelvora
program="$KELVORA_BUILD/app/kelvora"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

source "$KELVORA_ROOT/scripts/display.sh"
shot="$KELVORA_BUILD/kelvora-window.png"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora.XXXXXX")
app=
finish() {
  if [ -n "$app" ]; then  # it may have ended already
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  stop_virtual_display
  rm -rf "$work"
}
trap finish EXIT

echo "No display: starting Kelvora on a virtual one (Xvfb with openbox), in $work."
start_virtual_display 1280x1024x24
# The engine's notes go to a log, shown only if the window never comes.
(cd "$work" && exec "$program" >"$work/kelvora.log" 2>&1) &
app=$!
show_log() {
  echo "What Kelvora printed:" >&2
  cat "$work/kelvora.log" >&2
}

window=
main_window_shown() {
  kill -0 "$app" 2>/dev/null || { echo "Kelvora ended before its window showed" >&2; show_log; exit 1; }
  window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
# Viewable, then drawn: the picture is taken once it holds more than one colour.
window_drawn() {
  xwd -silent -id "$window" | xwdtopnm >"$work/window.pnm" 2>/dev/null &&
    [ "$(ppmhist -noheader "$work/window.pnm" | wc -l)" -gt 1 ]
}
# The first start on a fresh machine fills caches (fonts among them): it may take a while.
wait_for "Kelvora's window" 1200 main_window_shown || { show_log; exit 1; }
wait_for "Kelvora's drawing" 100 window_drawn || { show_log; exit 1; }
pnmtopng "$work/window.pnm" >"$shot"
echo "The window as it showed: $shot"
