#!/usr/bin/env bash
# Pairs of page pictures compared in a list: COUNT distinct loopback pages of
# text and blocks taken by a list run, then again with --compare-to the
# first run, 2 at a time. Prints each run's pages a second and the peak PSS
# of its whole process tree, so that what comparing adds to a run shows
# side by side.
#   bench/compare_list_bench.sh build/app/kelvora [COUNT]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=${2:-10000}
set -- "$1" 1 1
source "$here/headless_bench.sh"
source "$here/pages.sh"
make_pages "$work" "$count"
trap 'kill $server_pid; rm -rf "$work"' EXIT

measure() {  # NAME [OPTION...]
  local name=$1
  shift
  local figures
  figures=$(python3 "$here/peak_run.py" "$kelvora" --snapshot -i "$list" -o "$work/$name" --jobs 2 "$@")
  python3 - "$name" "$count" "$figures" "$work/$name/report.jsonl" <<'PY'
import json, sys
name, count, figures, report = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3]), sys.argv[4]
states = {}
for line in open(report):
    state = json.loads(line).get("change", {}).get("state", "-")
    states[state] = states.get(state, 0) + 1
print(f"{name}: {count} pages in {figures['seconds']} s, {count / figures['seconds']:.1f} a second, "
      f"peak {figures['peak_pss_mb']} MB, exit {figures['status']}, changes {states}")
PY
}
measure first
measure compared --compare-to "$work/first"
