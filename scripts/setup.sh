#!/usr/bin/env bash
# Installs what Kelvora needs on Debian 12 or 13 (only what is missing), then
# configures and builds it in build/. Sourced by run.sh and test.sh, which
# share the one configuration: neither undoes the other's build, and by the
# benchmarks, which install their peers with it.
set -euo pipefail

KELVORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KELVORA_BUILD="${KELVORA_BUILD:-$KELVORA_ROOT/build}"

# What differs between the releases: Qt's OpenGL classes came into
# qt6-base-dev, the gold linker (the tests') left binutils, and clang's
# runtime (the fuzzers' and sanitizers') follows the release's clang.
KELVORA_RELEASE=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$KELVORA_RELEASE" in
  bookworm) KELVORA_RELEASE_PACKAGES=(libqt6opengl6-dev libclang-rt-14-dev) ;;
  trixie) KELVORA_RELEASE_PACKAGES=(binutils-gold libclang-rt-19-dev) ;;
  *)
    echo "setup.sh: Kelvora's set-up knows Debian 12 (bookworm) and 13 (trixie), not ${KELVORA_RELEASE:-this system}" >&2
    exit 2
    ;;
esac

KELVORA_PACKAGES=(
  "${KELVORA_RELEASE_PACKAGES[@]}"
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-qpa-plugins qt6-wayland weston
  qt6-l10n-tools qt6-tools-dev qt6-httpserver-dev qt6-websockets-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri libjpeg62-turbo-dev
  libpng-dev libwebp-dev libgif-dev libimagequant-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  qt6-image-formats-plugins libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libx11-dev libxtst-dev
  clang
  xvfb xauth x11-apps netpbm openbox xdotool wmctrl curl systemd
  fonts-liberation2 fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  hyperfine time parallel chromium nodejs
  dpkg-dev lintian help2man librsvg2-bin desktop-file-utils appstream bash-completion file
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {  # [PACKAGE...], by default Kelvora's own
  local missing=() wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${KELVORA_PACKAGES[@]}")
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# puppeteer-core, as tests/package-lock.json pins it, for the tests in
# Debian's chromium; npm comes with some builds of Node and is a package of
# its own in Debian's.
install_browser_test_modules() {
  local tests="$KELVORA_ROOT/tests"
  command -v npm >/dev/null || install_missing_packages npm
  local installed="$tests/node_modules/.installed-from-package-lock.json"
  if ! cmp -s "$tests/package-lock.json" "$installed" 2>/dev/null; then
    npm ci --prefix "$tests" --no-audit --no-fund >/dev/null
    cp "$tests/package-lock.json" "$installed"
  fi
}

# Configured once; later builds reconfigure only when a CMake file changed.
build_kelvora() {  # [cmake --build arguments, e.g. --target kelvora]
  if [ ! -f "$KELVORA_BUILD/build.ninja" ]; then
    cmake -S "$KELVORA_ROOT" -B "$KELVORA_BUILD" -G Ninja -DKELVORA_TESTS=ON -DKELVORA_BENCH=ON
  fi
  cmake --build "$KELVORA_BUILD" --parallel "$(nproc)" "$@"
}

# Chromium's sandbox cannot run as root: switch it off then, and only then.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
