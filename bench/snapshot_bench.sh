#!/usr/bin/env bash
# kelvora --snapshot beside the nearest peer, a headless browser followed by
# cjpeg for the same kind of JPEG: the same local page at 982x462, whole
# processes, no display. Rounds alternate the two with hyperfine, and each
# round gives both medians, so the ratio is taken side by side.
#   bench/snapshot_bench.sh build/app/kelvora [ROUNDS] [RUNS_PER_ROUND]
source "$(dirname "${BASH_SOURCE[0]}")/headless_bench.sh"
ours="$kelvora --snapshot $page -o $work/ours.jpg"
peer="sh -c 'chromium --headless ${chromium_sandbox[*]} --hide-scrollbars --window-size=982,462 --screenshot=$work/peer.png $page >/dev/null 2>&1 && pngtopnm $work/peer.png | cjpeg -quality 90 -dct float > $work/peer.jpg'"

alternate_rounds "$ours" "$peer"
python3 - "$work" "$rounds" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from rounds import print_side_by_side
print_side_by_side(sys.argv[1], int(sys.argv[2]), ["kelvora --snapshot", "headless browser + cjpeg"], " ms", 1000)
PY
