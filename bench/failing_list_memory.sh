#!/usr/bin/env bash
# The memory of lists whose every page fails at once: COUNT addresses with a
# cookies file that cannot be read, then COUNT lines that each fail as their
# capture starts (a script address, a view too large for its line's scale,
# text that is no address). Prints each run's status, time and the peak
# proportional set size of its whole process tree, sampled every 50 ms.
#   bench/failing_list_memory.sh build/app/kelvora [COUNT]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=${2:-1500}
set -- "$1" 1 1
source "$here/headless_bench.sh"

for i in $(seq "$count"); do echo "http://127.0.0.1:9/$i"; done > "$work/unreadable-cookies.txt"
for i in $(seq "$count"); do
  case $((i % 3)) in
    0) echo "javascript:void($i)" ;;
    1) echo "{\"url\": \"http://127.0.0.1:9/$i\", \"scale\": 4}" ;;
    2) echo "http://[$i" ;;
  esac
done > "$work/failing-at-start.txt"

peak() {  # TITLE COMMAND...
  bench_folder=$here python3 - "$@" <<'PY'
import os, subprocess, sys, time
sys.path.insert(0, os.environ["bench_folder"])
from process_tree import tree_pss_mb
title, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
run = subprocess.Popen(command, stderr=subprocess.DEVNULL)
peak = 0.0
while run.poll() is None:
    peak = max(peak, tree_pss_mb(run.pid))
    time.sleep(0.05)
size = f"peak {peak:7.1f} MB" if peak else "ended before the first sample"
print(f"  {title}: status {run.returncode}, {time.monotonic() - start:5.1f} s, {size}")
PY
}

echo "$count pages that all fail, 2 at a time: the whole process tree's peak PSS"
peak "cookies file missing" "$kelvora" --snapshot -i "$work/unreadable-cookies.txt" -o "$work/shots" \
  --cookies "$work/missing.txt" --jobs 2
peak "each failing as it starts" "$kelvora" --snapshot -i "$work/failing-at-start.txt" -o "$work/shots" \
  --size 5000x100 --jobs 2
