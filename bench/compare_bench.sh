#!/usr/bin/env bash
# kelvora --compare beside odiff (npm odiff-bin) and pixelmatch's command
# line (npm pixelmatch), installed into build/bench-compare-peer: two PNG
# pictures of a page 1280 px wide and about 10,000 tall, one with a word and a
# button's colour changed, decoding included, whole processes, rounds
# alternating the three; then the peak memory of each.
#   bench/compare_bench.sh build/app/kelvora [ROUNDS] [RUNS_PER_ROUND]
source "$(dirname "${BASH_SOURCE[0]}")/headless_bench.sh"
peer="$here/../build/bench-compare-peer"
if [ ! -x "$peer/node_modules/.bin/odiff" ] || [ ! -x "$peer/node_modules/.bin/pixelmatch" ]; then
  npm install --prefix "$peer" --no-audit --no-fund odiff-bin pixelmatch pngjs >/dev/null
fi
python3 - "$work" <<'PY'
import random, sys
words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore".split()
def page(changed):
    sections = []
    for i in range(55):
        pick = random.Random(i)
        text = " ".join(pick.choice(words) for _ in range(60))
        if changed and i == 20:
            text = "colour " + text
        colour = "#26a" if changed and i == 40 else "#2a6"
        sections.append(f"<h2>Section {i}</h2><p>{text}</p>"
                        f"<button style='background:{colour};border:0;padding:8px'>Go</button>")
    return "<!doctype html><body style='margin:0 40px;font:16px sans-serif'>" + "".join(sections) + "</body>"
for name, changed in (("before", False), ("after", True)):
    open(f"{sys.argv[1]}/{name}.html", "w").write(page(changed))
PY
for name in before after; do
  "$kelvora" --snapshot "file://$work/$name.html" -o "$work/$name.png" --size 1280x720 --full-page
done
echo "pictures: $(file -b "$work/before.png" | cut -d, -f2) and $(file -b "$work/after.png" | cut -d, -f2)"
echo "kelvora: $("$kelvora" --compare "$work/before.png" "$work/after.png" || true)"

commands=("$kelvora --compare $work/before.png $work/after.png -o $work/ours.png"
          "$kelvora --compare $work/before.png $work/after.png"
          "$peer/node_modules/.bin/odiff $work/before.png $work/after.png $work/odiff.png"
          "$peer/node_modules/.bin/pixelmatch $work/before.png $work/after.png $work/pixelmatch.png 0.1")
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs "$runs" -N -i --export-json "$work/round$round.json" "${commands[@]}" >/dev/null
done
python3 - "$work" "$rounds" "$here" <<'PY'
import sys, statistics
sys.path.insert(0, sys.argv[3])
from rounds import round_medians, ratios, summary
medians = round_medians(sys.argv[1], int(sys.argv[2]))
print(f"{sys.argv[2]} rounds; per round the median of its runs")
names = ["kelvora, diff as PNG", "kelvora, JSON only", "odiff (diff as PNG)", "pixelmatch (diff as PNG)"]
for name, xs in zip(names, medians):
    print(f"{name:36}{summary(xs, ' s')}")
for ours in (0, 1):
    for peer in (2, 3):
        print(f"{names[ours] + ' / ' + names[peer].split()[0]:36}{summary(ratios(medians[ours], medians[peer]), '')}")
PY
for command in "${commands[@]}"; do
  /usr/bin/time -f "%M" -o "$work/rss" $command >/dev/null 2>&1 || true
  echo "peak memory $(( $(tail -1 "$work/rss") / 1024 )) MB: ${command%% *}"
done
