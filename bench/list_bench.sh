#!/usr/bin/env bash
# kelvora --snapshot -i LIST beside puppeteer-core driving Debian's chromium
# with one browser: the same COUNT loopback pages, 2 at a time, whole
# processes, no display. Rounds alternate the two with hyperfine; each round
# gives both medians, so the ratio is taken side by side. Then where a page's
# time goes, from kelvora's report.
#   bench/list_bench.sh build/app/kelvora [COUNT] [ROUNDS] [RUNS_PER_ROUND] [text|plain]
# puppeteer-core is installed from npm into build/bench-peer when missing.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=${2:-60}
style=${5:-text}
set -- "$1" "${3:-3}" "${4:-3}"
source "$here/headless_bench.sh"
source "$here/pages.sh"
install_peer
make_pages "$work" "$count" "$style"
trap 'kill $server_pid; rm -rf "$work"' EXIT

ours="$kelvora --snapshot -i $list -o $work/ours --jobs 2"
peer="env NODE_PATH=$peer_modules/node_modules node $here/list_peer.js $list $work/peer 2"
alternate_rounds "$ours" "$peer"
python3 - "$work" "$rounds" "$count" "$here" <<'PY'
import json, statistics, sys
work, rounds, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
sys.path.insert(0, sys.argv[4])
from rounds import print_side_by_side
print(f"{count} pages, 2 at a time")
ours, peer = print_side_by_side(work, rounds, ["kelvora --snapshot -i", "puppeteer-core + chromium"], " s", 1)
print(f"pages a second: kelvora {count / statistics.median(ours):.1f}, peer {count / statistics.median(peer):.1f}")
steps = {}
for text in open(f"{work}/ours/report.jsonl"):
    for step, ms in json.loads(text)["steps_ms"].items():
        steps.setdefault(step, []).append(ms)
print("a page's steps (median ms, last run): " +
      ", ".join(f"{step} {statistics.median(ms):.0f}" for step, ms in steps.items()))
PY
