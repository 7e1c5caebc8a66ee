"""Runs a command and prints, as one line of JSON, its exit status, its
seconds and the peak proportional set size of its whole process tree (the
engine's helpers and the private display included), sampled every 0.25 s.
    python3 bench/peak_run.py COMMAND..."""
import json, os, subprocess, sys, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_tree import tree_pss_mb

start = time.monotonic()
run = subprocess.Popen(sys.argv[1:])
peak = 0.0
while run.poll() is None:
    peak = max(peak, tree_pss_mb(run.pid))
    time.sleep(0.25)
print(json.dumps({"status": run.returncode, "seconds": round(time.monotonic() - start, 1), "peak_pss_mb": round(peak, 1)}))
