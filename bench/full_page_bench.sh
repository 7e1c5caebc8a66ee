#!/usr/bin/env bash
# kelvora --snapshot --full-page beside puppeteer-core driving Debian's
# chromium (fullPage: true): the same loopback page 10,000 CSS pixels tall,
# as PNG, at scale 1 and 2; whole processes, rounds alternating the two.
#   bench/full_page_bench.sh build/app/kelvora [ROUNDS] [RUNS_PER_ROUND]
source "$(dirname "${BASH_SOURCE[0]}")/headless_bench.sh"
source "$here/pages.sh"
install_peer
mkdir -p "$work/site"
python3 - "$work/site/tall.html" <<'PY'
import sys
colours = ["#c33", "#3c3", "#33c", "#cc3", "#c3c", "#3cc", "#333", "#eee"]
bands = "".join(f'<div style="height:500px;background:{colours[i % 8]}"><h2>Band {i}</h2><p>'
                + "Lorem ipsum dolor sit amet, consectetur adipiscing elit. " * 12 + "</p></div>" for i in range(20))
open(sys.argv[1], "w").write(f'<!doctype html><body style="margin:0;font:16px sans-serif">{bands}</body>')
PY
serve_folder "$work/site" tall.html
trap 'kill $server_pid; rm -rf "$work"' EXIT
url="$site/tall.html"

for scale in 1 2; do
  alternate_rounds "$kelvora --snapshot $url -o $work/ours.png --full-page --scale $scale" \
    "env NODE_PATH=$peer_modules/node_modules node $here/full_page_peer.js $url $work/peer.png $scale"
  echo "scale $scale: $(file -b "$work/ours.png" | cut -d, -f2) beside $(file -b "$work/peer.png" | cut -d, -f2)"
  python3 - "$work" "$rounds" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from rounds import print_side_by_side
print_side_by_side(sys.argv[1], int(sys.argv[2]), ["kelvora --full-page", "puppeteer-core fullPage"], " s", 1)
PY
done
