#!/usr/bin/env bash
# A virtual X display with a window manager, for running Kelvora and its GUI
# tests on a machine without a display. Sourced.

virtual_display_pids=()

# Starts Xvfb with one screen of SCREEN (e.g. 1280x1024x24) and openbox on it,
# exports DISPLAY, and returns once the window manager has taken the screen:
# a window mapped before that comes up unmanaged, or not at all.
start_virtual_display() {  # SCREEN
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$number_file" 2>/dev/null &
  virtual_display_pids+=($!)
  wait_for "the virtual display" 100 grep -q . "$number_file" || { rm -f "$number_file"; return 1; }
  DISPLAY=":$(head -n 1 "$number_file")"
  export DISPLAY
  rm -f "$number_file"
  openbox >/dev/null 2>&1 &
  virtual_display_pids+=($!)
  wait_for "the window manager" 100 window_manager_running
}

window_manager_running() {
  wmctrl -m >/dev/null 2>&1
}

stop_virtual_display() {
  [ ${#virtual_display_pids[@]} -gt 0 ] || return 0
  kill "${virtual_display_pids[@]}" 2>/dev/null || true
  wait "${virtual_display_pids[@]}" 2>/dev/null || true
  virtual_display_pids=()
}

# Runs COMMAND every 0.1 s until it succeeds, at most TRIES times; says what
# never came.
wait_for() {  # WHAT TRIES COMMAND...
  local what=$1 tries=$2
  shift 2
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  echo "$what did not start within $((tries / 10)) s" >&2
  return 1
}

# Runs every test of a build tree on a virtual screen large enough for the
# window at scale factor 2, as on an X11 desktop whatever this session is;
# KELVORA_TEST_JOBS at once (default: one per processor).
run_gui_tests() {  # BUILD_DIR [VARIABLE=VALUE ...]
  (
    trap stop_virtual_display EXIT
    start_virtual_display 2048x1536x24
    env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "${@:2}" \
      ctest --test-dir "$1" --output-on-failure --timeout 600 -j "${KELVORA_TEST_JOBS:-$(nproc)}"
  )
}
