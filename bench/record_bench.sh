#!/usr/bin/env bash
# kelvora --record beside kelvora --snapshot of the same local page at
# 982x462, whole processes, no display: rounds alternate the commands with
# hyperfine, so each round gives the ratio side by side. Then the file size
# and the peak memory (largest resident set, /usr/bin/time) of each format.
#   bench/record_bench.sh build/app/kelvora [ROUNDS] [RUNS_PER_ROUND]
source "$(dirname "${BASH_SOURCE[0]}")/headless_bench.sh"
commands=("$kelvora --snapshot $page -o $work/shot.jpg")
for format in webp gif mp4; do commands+=("$kelvora --record $page -o $work/spin.$format"); done

alternate_rounds "${commands[@]}"
for format in jpg webp gif mp4; do
  if [ "$format" = jpg ]; then set -- --snapshot "$page" -o "$work/shot.jpg"; else set -- --record "$page" -o "$work/spin.$format"; fi
  /usr/bin/time -f "%M" -o "$work/peak.$format" "$kelvora" "$@"
done
python3 - "$work" "$rounds" "$here" <<'PY'
import os, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
from rounds import ratios, round_medians
names = ["snapshot (jpg)", "record webp", "record gif", "record mp4"]
files = ["shot.jpg", "spin.webp", "spin.gif", "spin.mp4"]
medians = dict(zip(names, round_medians(work, rounds, 1000)))
to_snapshot = {n: ratios(medians[n], medians[names[0]]) for n in names[1:]}
print(f"{rounds} rounds; per round the median of its runs; ratios to the snapshot of the same round")
for n, f in zip(names, files):
    xs = medians[n]
    line = f"{n:16} median {statistics.median(xs):7.1f} ms  range {min(xs):.1f}-{max(xs):.1f} ms"
    if n in to_snapshot:
        rs = to_snapshot[n]
        line += f"  ratio {statistics.median(rs):.2f} ({min(rs):.2f}-{max(rs):.2f})"
    peak = open(f"{work}/peak.{f.split('.')[1]}").read().strip()
    line += f"  size {os.path.getsize(f'{work}/{f}')} bytes  peak RSS {int(peak) // 1024} MB"
    print(line)
PY
