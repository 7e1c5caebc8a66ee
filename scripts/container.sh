#!/usr/bin/env bash
# Kelvora's container image, made from Debian's packages alone: a root made
# by mmdebstrap of this machine's release with the project's own .deb in it,
# imported by podman. No registry image is needed.
#   scripts/container.sh build         makes localhost/kelvora:VERSION and :latest
#                                      (again only when the package changed)
#   scripts/container.sh podman ARG... podman as this machine runs it
#   scripts/container.sh test          builds the image, then tests it for real
# Podman is given its settings through a CONTAINERS_CONF of the project's
# own: runc, cgroupfs, events in a file, limits no higher than the machine's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

KELVORA_IMAGE=localhost/kelvora
container_conf="$KELVORA_BUILD/containers.conf"
mirror=${KELVORA_MIRROR:-http://deb.debian.org/debian}
security=${KELVORA_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

write_container_conf() {
  local files; files=$(ulimit -n)
  mkdir -p "$KELVORA_BUILD"
  cat >"$container_conf" <<EOF
[containers]
default_ulimits = ["nofile=$files:$files", "nproc=4096:4096"]

[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
EOF
  export CONTAINERS_CONF="$container_conf"
}

# What the image is made of: the package's files, and this recipe.
image_digest() {  # DEB
  { dpkg-deb --fsys-tarfile "$1" | tar -xO; cat "${BASH_SOURCE[0]}"; } | sha256sum | cut -c1-16
}

image_label() {  # IMAGE LABEL
  podman image inspect --format "{{index .Labels \"$2\"}}" "$1" 2>/dev/null || true
}

build_image() {
  install_missing_packages mmdebstrap podman runc
  write_container_conf
  local version digest deb
  build_kelvora --target kelvora package
  version=$("$KELVORA_BUILD/app/kelvora" --version | cut -d' ' -f2)
  deb=$(ls "$KELVORA_BUILD"/kelvora_"$version"+deb*_"$(dpkg --print-architecture)".deb)
  digest=$(image_digest "$deb")
  if [ "$(image_label "$KELVORA_IMAGE:$version" org.kelvora.contents)" = "$digest" ]; then
    echo "$KELVORA_IMAGE:$version is up to date"
    return
  fi
  local root_tar="$KELVORA_BUILD/container-root.tar"
  # Fonts of every script, tini to reap what the engine leaves, a user of
  # its own; no documentation, manuals, translations of other programs or
  # apt's lists.
  mmdebstrap --variant=minbase --include="tini,ca-certificates,fonts-noto-cjk,fonts-noto-color-emoji" \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --customize-hook="copy-in $deb /tmp" \
    --customize-hook="chroot \"\$1\" apt-get install --yes --no-install-recommends /tmp/$(basename "$deb")" \
    --customize-hook='rm "$1"/tmp/*.deb' \
    --customize-hook='chroot "$1" useradd --uid 10001 --user-group --create-home --shell /usr/sbin/nologin kelvora' \
    --customize-hook='rm -rf "$1"/var/lib/apt/lists/* "$1"/var/cache/apt/* "$1"/var/log/*' \
    "$KELVORA_RELEASE" "$root_tar" \
    "deb $mirror $KELVORA_RELEASE main" "deb $mirror $KELVORA_RELEASE-updates main" \
    "deb $security $KELVORA_RELEASE-security main"
  podman import \
    --change 'USER kelvora' \
    --change 'WORKDIR /home/kelvora' \
    --change 'ENV HOME=/home/kelvora' \
    --change 'ENTRYPOINT ["/usr/bin/tini", "--", "/usr/bin/kelvora"]' \
    --change 'CMD ["--serve", "0.0.0.0:8080", "--token-file", "/run/secrets/kelvora-token"]' \
    --change 'EXPOSE 8080' \
    --change 'STOPSIGNAL SIGTERM' \
    --change "LABEL org.kelvora.contents=$digest" \
    --change "LABEL org.opencontainers.image.version=$version" \
    "$root_tar" "$KELVORA_IMAGE:$version" >/dev/null
  podman tag "$KELVORA_IMAGE:$version" "$KELVORA_IMAGE:latest"
  # The images made before this one, which no tag names any more: 0.9 GB each.
  podman image prune --force --filter label=org.kelvora.contents >/dev/null
  rm -f "$root_tar"
  echo "$KELVORA_IMAGE:$version: $(podman image inspect --format '{{.Size}}' "$KELVORA_IMAGE:$version") bytes"
}

case "${1:-}" in
  build) build_image ;;
  podman)
    shift
    write_container_conf
    exec podman "$@"
    ;;
  test)
    build_image
    install_missing_packages haproxy curl netpbm python3-yaml catatonit
    exec "$KELVORA_ROOT/tests/container_test.sh" "$KELVORA_IMAGE:latest"
    ;;
  *)
    echo "usage: scripts/container.sh build | podman ARG... | test" >&2
    exit 2
    ;;
esac
