#!/usr/bin/env bash
# What the network guard costs: the same loopback pages with the guard on
# (loopback allowed, so that every connection still goes through its proxy)
# and off, side by side in each round: one --snapshot, then a list of COUNT
# pages 2 at a time. Whole processes, no display.
#   bench/guard_bench.sh build/app/kelvora [COUNT] [ROUNDS] [RUNS_PER_ROUND]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=${2:-60}
set -- "$1" "${3:-3}" "${4:-5}"
source "$here/headless_bench.sh"
source "$here/pages.sh"
make_pages "$work" "$count"
trap 'kill $server_pid; rm -rf "$work"' EXIT
guard="--guard --allow-net 127.0.0.1/32"

side_by_side() {  # TITLE UNIT SCALE
  python3 - "$work" "$rounds" "$here" "$@" <<'PY'
import sys
work, rounds, here, title, unit, scale = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], float(sys.argv[6])
sys.path.insert(0, here)
from rounds import print_side_by_side
print(title)
print_side_by_side(work, rounds, ["guard on", "guard off"], unit, scale)
PY
}

snapshot="$kelvora --snapshot $site/1.html -o $work/one.jpg"
alternate_rounds "$snapshot $guard" "$snapshot"
side_by_side "one --snapshot of a loopback page" " ms" 1000

listed="$kelvora --snapshot -i $list -o $work/list --jobs 2"
alternate_rounds "$listed $guard" "$listed"
side_by_side "$count loopback pages, 2 at a time" " s" 1
