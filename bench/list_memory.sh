#!/usr/bin/env bash
# The memory of a long list run: kelvora --snapshot -i LIST with COUNT
# distinct loopback pages, 2 at a time, while the proportional set size of
# its whole process tree (the engine's helpers and the private display
# included) is sampled against the report's lines. Prints the curve, the
# pages a second between its marks, and how far the end lies from the size
# after the first 100 pages.
#   bench/list_memory.sh build/app/kelvora [COUNT]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
count=${2:-2000}
set -- "$1" 1 1
source "$here/headless_bench.sh"
source "$here/pages.sh"
make_pages "$work" "$count"
trap 'kill $server_pid; rm -rf "$work"' EXIT

bench_folder=$here python3 - "$work/shots/report.jsonl" "$count" "$kelvora" --snapshot -i "$list" -o "$work/shots" --jobs 2 <<'PY'
import os, subprocess, sys, time
sys.path.insert(0, os.environ["bench_folder"])
from process_tree import tree_pss_mb
report, count, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
run = subprocess.Popen(command)
root = run.pid

def lines():
    try:
        with open(report, "rb") as f:
            return f.read().count(b"\n")
    except OSError:
        return 0

marks = sorted({100, count // 4, count // 2, 3 * count // 4, count} - {0})
curve, start = {}, time.monotonic()
while run.poll() is None:
    done = lines()
    size = tree_pss_mb(root)
    for mark in marks:
        if mark not in curve and done >= mark - 2 and size > 0:  # the last pages may end between samples
            curve[mark] = (size, time.monotonic() - start)
    time.sleep(0.25)
print(f"{count} pages, 2 at a time: whole process tree's PSS against pages done")
previous = (0, 0.0)
for mark in marks:
    if mark in curve:
        size, at = curve[mark]
        rate = (mark - previous[0]) / max(at - previous[1], 1e-3)
        print(f"  {mark:5} pages  {size:7.1f} MB  at {at:6.1f} s, {rate:5.1f} pages/s since the mark before")
        previous = (mark, at)
if 100 in curve and count in curve:
    print(f"end minus after 100 pages: {curve[count][0] - curve[100][0]:+.1f} MB")
PY
