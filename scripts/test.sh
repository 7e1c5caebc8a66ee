#!/usr/bin/env bash
# Sets up, builds and runs every test once, the GUI and GL tests on a virtual
# display with a window manager. (.ci/run adds the sanitizer and fuzz builds.)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$KELVORA_ROOT/scripts/display.sh"
install_missing_packages
install_browser_test_modules
build_kelvora
run_gui_tests "$KELVORA_BUILD"
