#!/usr/bin/env bash
# kelvora --snapshot beside the nearest peer, a headless browser followed by
# cjpeg for the same kind of JPEG: the same local page at 982x462, whole
# processes, no display. Rounds alternate the two with hyperfine, and each
# round gives both medians, so the ratio is taken side by side.
#   bench/snapshot_bench.sh build/app/kelvora [ROUNDS] [RUNS_PER_ROUND]
source "$(dirname "${BASH_SOURCE[0]}")/headless_bench.sh"
ours="$kelvora --snapshot $page -o $work/ours.jpg"
peer="sh -c 'chromium --headless ${chromium_sandbox[*]} --hide-scrollbars --window-size=982,462 --screenshot=$work/peer.png $page >/dev/null 2>&1 && pngtopnm $work/peer.png | cjpeg -quality 90 -dct float > $work/peer.jpg'"

for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" -N --export-json "$work/round$round.json" "$ours" "$peer" >/dev/null
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
ours, peer, ratios = [], [], []
for r in range(1, rounds + 1):
    results = json.load(open(f"{work}/round{r}.json"))["results"]
    o, p = (statistics.median(x["times"]) * 1000 for x in results)
    ours.append(o); peer.append(p); ratios.append(o / p)
def line(name, xs, unit):
    print(f"{name:28} median {statistics.median(xs):7.3f}{unit}  range {min(xs):.3f}-{max(xs):.3f}{unit}")
print(f"{rounds} rounds; per round the median of its runs")
line("kelvora --snapshot", ours, " ms")
line("headless browser + cjpeg", peer, " ms")
line("ratio (side by side)", ratios, "")
PY
