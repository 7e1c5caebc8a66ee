#!/usr/bin/env bash
# The Debian package as built by the project: its metadata and contents, the
# validators of its desktop files, lintian, and the program as installed,
# run from a copy of the package's files: the command line without a display,
# and the window started from the menu entry (in its own folder) and from a
# terminal (in the current directory).
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fail() { echo "package_test: $*" >&2; exit 1; }
work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

cmake --build "$build" --target package >/dev/null 2>&1 || fail "the package did not build"
release=$(. /etc/os-release && echo "$VERSION_ID")
version=$("$build/app/kelvora" --version | cut -d' ' -f2)+deb$release
deb="$build/kelvora_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package at $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelvora ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)' is not --version's and the release's '$version'"
[ "$(field Section)" = web ] || fail "section '$(field Section)'"
field Maintainer | grep -q '^Kelvora project <' || fail "maintainer '$(field Maintainer)'"
field Description | sed -n 2p | grep -q . || fail "no long description"
depends=$(field Depends)
for needed in libqt6webenginecore6 libqt6webenginecore6-bin libjpeg62-turbo libgl1-mesa-dri xvfb fonts-liberation2 \
  fonts-noto-core; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "does not depend on $needed: $depends"
done
for wanted in fonts-noto-cjk fonts-noto-color-emoji; do
  grep -qE "(^|, )$wanted( |,|$)" <<<"$(field Recommends)" || fail "does not recommend $wanted: $(field Recommends)"
done
for build_only in -dev cmake g++ help2man lintian; do
  grep -q -- "$build_only" <<<"$depends" && fail "depends on a build tool ($build_only): $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
  ./usr/bin/kelvora
  "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kelvora/kelvora-recording.so"
  "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kelvora/kelvora-video.so"
  "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kelvora/kelvora-browser.so"
  ./usr/share/applications/kelvora.desktop
  ./usr/share/metainfo/org.kelvora.Kelvora.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/kelvora.svg
  ./usr/share/man/man1/kelvora.1.gz
  ./usr/share/bash-completion/completions/kelvora
  ./usr/lib/systemd/system/kelvora.service
  ./usr/share/doc/kelvora/copyright
  ./usr/share/doc/kelvora/changelog.gz
)
for size in 16 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/kelvora.png"); done
for path in "${expected[@]}"; do grep -qxF "$path" <<<"$contents" || fail "missing $path"; done
grep -v '^./usr/' <<<"$contents" && fail "files outside /usr"

dpkg-deb -x "$deb" "$work/root"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
entry=$(zcat "$work/root/usr/share/doc/kelvora/changelog.gz" | head -n 1)
[ "$entry" = "kelvora ($version) $codename; urgency=medium" ] || fail "the changelog's entry is not for $codename: $entry"
desktop-file-validate "$work/root/usr/share/applications/kelvora.desktop" || fail "desktop entry invalid"
# The service's unit as systemd reads it (the program and its manual are not
# installed where the unit names them: only that is let through).
unit_faults=$(systemd-analyze verify "$work/root/usr/lib/systemd/system/kelvora.service" 2>&1 |
  grep -v -e 'Command /usr/bin/kelvora is not executable' -e "Command 'man kelvora(1)' failed" || true)
[ -z "$unit_faults" ] || fail "the service's unit: $unit_faults"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.kelvora.Kelvora.metainfo.xml" >/dev/null ||
  fail "AppStream metainfo invalid"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
zcat "$work/root/usr/share/man/man1/kelvora.1.gz" | grep -q -- '--snapshot' || fail "the manual lacks --snapshot"
for size in 16 32 48 64 128 256; do
  file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/kelvora.png" | grep -q "$size x $size" ||
    fail "the ${size}px icon is not ${size}x${size}"
done
# Completion of the options, from the program's own --help.
completions=$(bash -c 'source /usr/share/bash-completion/bash_completion
  source "$1/usr/share/bash-completion/completions/kelvora"
  PATH="$1/usr/bin:$PATH"; COMP_WORDS=(kelvora --sn); COMP_CWORD=1; COMP_LINE="kelvora --sn"; COMP_POINT=12
  _kelvora kelvora --sn kelvora; echo "${COMPREPLY[*]}"' _ "$work/root")
[ "$completions" = "--snapshot" ] || fail "completing --sn gave '$completions'"

installed="$work/root/usr/bin/kelvora"
# The command line with no display.
cat > "$work/page.html" <<'HTML'
<!doctype html><html><body style="margin:0;background:#3030c0"></body></html>
HTML
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$installed" --snapshot "file://$work/page.html" -o shot.jpg) ||
  fail "--snapshot failed"
[ "$(jpegtopnm "$work/shot.jpg" 2>/dev/null | head -c 20 | sed -n 2p)" = "982 462" ] || fail "no 982x462 snapshot"
# The recording's writers come from their module, found where the package
# puts it; the window's program does not load their libraries at all.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$installed" --record "file://$work/page.html" --size 64x48 \
  -o spin.gif) || fail "--record failed"
[ "$(head -c 6 "$work/spin.gif")" = "GIF89a" ] || fail "--record wrote no GIF"
readelf -d "$installed" | grep -E 'NEEDED.*(avcodec|avformat|gif|imagequant)' &&
  fail "the program itself links the recording's libraries"
# Nor the browser engine's: the window loads them once it is on screen.
readelf -d "$installed" | grep -E 'NEEDED.*(WebEngine|Quick)' && fail "the program itself links the engine's libraries"

# The window from the menu entry's command, and from a terminal.
folder_of() {  # COMMAND...: the working directory of the window it starts
  "$@" & local pid=$!
  pids+=("$pid")
  local found=
  for _ in $(seq 300); do  # repeated: xdotool gives up when a window goes while it looks
    found=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null) || true
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "no window from: $*"
  readlink "/proc/$pid/cwd"
  kill -TERM "$pid"
  wait "$pid" || fail "the window did not end with status 0 on SIGTERM"
}
menu_command=$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/kelvora.desktop")
mkdir -p "$work/home" "$work/terminal"
from_menu=$(cd "$work/home" && HOME="$work/home" XDG_CACHE_HOME= PATH="$work/root/usr/bin:$PATH" folder_of $menu_command)
[ "$from_menu" = "$work/home/.cache/kelvora" ] || fail "from the menu it works in '$from_menu'"
from_terminal=$(cd "$work/terminal" && folder_of "$installed")
[ "$from_terminal" = "$work/terminal" ] || fail "from a terminal it works in '$from_terminal'"
echo "package_test: $(basename "$deb") ($(stat -c %s "$deb") bytes) checked"
