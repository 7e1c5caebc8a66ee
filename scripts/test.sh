#!/usr/bin/env bash
# Sets up, builds and runs every test (GUI and GL tests under Xvfb).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
install_missing_packages
build_kelvora -DKELVORA_TESTS=ON -DKELVORA_BENCH=ON

# The fuzz targets' seed corpora are replayed by a separate clang build.
fuzz_build="$KELVORA_BUILD-fuzz"
CC=clang CXX=clang++ cmake -S "$KELVORA_ROOT" -B "$fuzz_build" -G Ninja \
  -DKELVORA_APP=OFF -DKELVORA_TESTS=ON -DKELVORA_BENCH=OFF -DKELVORA_FUZZ=ON \
  -DKELVORA_SANITIZE=address,undefined
cmake --build "$fuzz_build" --parallel "$(nproc)"

# The program and its GUI tests again under AddressSanitizer and UBSan. The
# engine's libraries are not instrumented; what is left unchecked is theirs:
# sized deletes inside the engine that do not match (every deleting frame in
# its library), and leaks at exit, which only the unit tests are checked for
# (tests/CMakeLists.txt says why).
asan_build="$KELVORA_BUILD-asan"
cmake -S "$KELVORA_ROOT" -B "$asan_build" -G Ninja -DKELVORA_BENCH=OFF -DKELVORA_SANITIZE=address,undefined
cmake --build "$asan_build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=xcb
# A window manager on the virtual display, so that maximising works as on a
# desktop; a screen large enough for the window at scale factor 2.
run_gui_tests() {  # BUILD_DIR [VARIABLE=VALUE ...]
  env "${@:2}" xvfb-run -a -s "-screen 0 2048x1536x24" bash -c '
    openbox >/dev/null 2>&1 &
    sleep 1
    ctest --test-dir "$1" --output-on-failure --timeout 600
  ' _ "$1"
}
run_gui_tests "$KELVORA_BUILD"
run_gui_tests "$asan_build" ASAN_OPTIONS=new_delete_type_mismatch=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$fuzz_build" --output-on-failure --timeout 600
