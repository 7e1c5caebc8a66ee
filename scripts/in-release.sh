#!/usr/bin/env bash
# Runs a command of the checkout on a fresh Debian of another release: a root
# made by mmdebstrap from Debian's registry, kept between runs in a cache
# outside the checkout, entered with unshare and pivot_root, with /proc,
# /sys, /dev and a /dev/shm of its own. The checkout's files are copied to
# /usr/src/kelvora in the root, where a user other than root may run what
# it builds (its build folder is kept for the next run).
# Needs root. By default it runs the README's test command on Debian 13.
#   scripts/in-release.sh [RELEASE [COMMAND...]]
#   scripts/in-release.sh trixie ./scripts/run.sh
# KELVORA_ROOTS (default ~/.cache/kelvora/roots) holds the roots: remove
# RELEASE's folder there to start again from nothing.
set -euo pipefail

checkout="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
release=${1:-trixie}
shift || true
[ $# -gt 0 ] || set -- ./scripts/test.sh
roots=${KELVORA_ROOTS:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvora/roots}
root="$roots/$release"
mirror=${KELVORA_MIRROR:-http://deb.debian.org/debian}
security=${KELVORA_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

if [ "$(id -u)" -ne 0 ]; then
  echo "in-release.sh: needs root, to make and enter a root of $release" >&2
  exit 2
fi

make_root() {
  command -v mmdebstrap >/dev/null || {
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mmdebstrap
  }
  echo "Making a root of Debian $release in $root"
  rm -rf "$root.partial"
  mkdir -p "$roots"
  # What a fresh machine has before the README's commands: apt, sudo and git.
  mmdebstrap --variant=minbase --include=ca-certificates,git,sudo "$release" "$root.partial" \
    "deb $mirror $release main" "deb $mirror $release-updates main" "deb $security $release-security main"
  mv "$root.partial" "$root"
}

copy_checkout() {
  local target="$root/usr/src/kelvora"
  mkdir -p "$target"
  find "$target" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
  git -C "$checkout" ls-files -z --cached --others --exclude-standard |
    (cd "$checkout" && tar --null -T - -c) | tar -x -C "$target"
}

# The machine's way out: its name servers, and the authorities it trusts
# of its own (a proxy's, say), which a fresh root does not know.
share_the_way_out() {
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates >/dev/null 2>&1
  fi
}

[ -d "$root" ] || make_root
copy_checkout
share_the_way_out

# Mounts made in a namespace of their own end with it: nothing is left
# mounted on the machine, however the command ends. The root is entered by
# pivot_root, chroot's stricter form: the kernel refuses user namespaces,
# which the engine's sandbox needs, to a process in a chroot.
exec unshare --mount --pid --fork --uts --ipc --propagation private -- bash -euo pipefail -c '
  root=$1; shift
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777,size=2g shm "$root/dev/shm"
  mount -t tmpfs -o mode=1777 tmp "$root/tmp"
  hostname "kelvora-$(basename "$root")"
  mkdir -p "$root/.old-root"
  cd "$root"
  pivot_root . .old-root
  umount -l /.old-root
  exec /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /usr/src/kelvora && exec \"\$@\"" kelvora "$@"
' in-release "$root" "$@"
