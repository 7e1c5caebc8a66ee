# Shared by the benchmarks of the headless commands (sourced): the program,
# rounds and runs from the arguments, a work folder removed at the end, no
# display, the engine's sandbox off only as root (chromium_sandbox holds the
# peer browser's matching flag), and the local 982x462 page.
#   ... build/app/kelvora [ROUNDS] [RUNS_PER_ROUND]
set -euo pipefail
kelvora=$(realpath "$1")
rounds=${2:-5}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
chromium_sandbox=()
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  chromium_sandbox=(--no-sandbox)
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)  # the benchmarks' folder

# The peers, Debian's chromium and cjpeg, installed when missing: a peer that
# is not there would make hyperfine's rounds fail with nothing to show.
source "$here/../scripts/setup.sh"
install_missing_packages chromium libjpeg-turbo-progs netpbm
page="file://$here/page.html"  # blocks and a line of text

# Runs the commands in turn with hyperfine, round after round, each round into
# $work/roundN.json for rounds.py.
alternate_rounds() {  # COMMAND...
  for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 1 --runs "$runs" -N --export-json "$work/round$round.json" "$@" >/dev/null
  done
}
