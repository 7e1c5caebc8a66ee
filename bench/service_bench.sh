#!/usr/bin/env bash
# kelvora --serve beside its peer (bench/service_peer.js: Node's http with
# puppeteer-core driving Debian's chromium) in both its forms: shared tabs,
# and a new incognito context per request, which keeps clients apart as
# kelvora does. Each with 2 pages at a time over the same loopback page,
# JPEG quality 90. Each round starts both afresh:
# the time to the first answer, 50 requests one at a time (median and p95),
# 200 requests from 4 clients (throughput). Then a soak of kelvora alone:
# good, failing and never-answering pages from 4 clients, every answer as
# expected, /healthz still 200, and the process tree's memory. The page is
# of text and blocks, or plain: of one colour.
#   bench/service_bench.sh build/app/kelvora [ROUNDS] [SOAK_REQUESTS] [text|plain]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
soak_requests=${3:-2000}
style=${4:-text}
set -- "$1" "${2:-3}" 1
source "$here/headless_bench.sh"
source "$here/pages.sh"
install_peer
make_pages "$work" 1 "$style"
page="$site/1.html"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# A server that takes connections and never answers.
silent_port=$(free_port)
python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $silent_port)); s.listen(1024); held = []
while True: held.append(s.accept()[0])" &
silent_pid=$!
trap 'kill $server_pid $silent_pid 2>/dev/null; rm -rf "$work"' EXIT
load() { python3 "$here/service_load.py" "$@"; }

# Starts a service, measures it, and stops it: one line of JSON per measure.
measure() {  # NAME PORT COMMAND...
  local name=$1 port=$2; shift 2
  local started; started=$(python3 -c 'import time; print(time.time_ns())')
  "$@" 2>/dev/null &
  local pid=$!
  for figure in "$(load firstanswer "http://127.0.0.1:$port" "$page" "$started")" \
                "$(load latency "http://127.0.0.1:$port" "$page" 50)" \
                "$(load throughput "http://127.0.0.1:$port" "$page" 4 200)"; do
    echo "{\"who\": \"$name\", ${figure:1}"
  done
  kill -TERM "$pid"; wait "$pid" || true
}

for round in $(seq "$rounds"); do
  port=$(free_port)
  measure kelvora "$port" "$kelvora" --serve "127.0.0.1:$port" --jobs 2 --allow-net 127.0.0.1/32
  for form in shared isolated; do
    port=$(free_port)
    measure "$form" "$port" env NODE_PATH="$peer_modules/node_modules" node "$here/service_peer.js" "$port" 2 "$form"
  done
done > "$work/figures.jsonl"

python3 - "$work/figures.jsonl" <<'PY'
import json, statistics, sys
figures = [json.loads(line) for line in open(sys.argv[1])]
def values(who, key):
    return [f[key] for f in figures if f["who"] == who and key in f]
print(f"{len(values('kelvora', 'median_ms'))} rounds, each starting both afresh")
for key, label, better in [("first_answer_ms", "start to first answer, ms", "lower"),
                           ("median_ms", "one at a time, median ms", "lower"),
                           ("p95_ms", "one at a time, p95 ms", "lower"),
                           ("requests_per_s", "4 clients, requests/s", "higher")]:
    ours = values("kelvora", key)
    print(f"{label} ({better} is better): kelvora {statistics.median(ours):.0f} ({min(ours):.0f}-{max(ours):.0f})")
    for form in ["shared", "isolated"]:
        peer = values(form, key)
        ratios = [o / p for o, p in zip(ours, peer)]
        print(f"  peer {form}: {statistics.median(peer):.0f} ({min(peer):.0f}-{max(peer):.0f}), "
              f"ratio {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})")
PY

if [ "$soak_requests" -gt 0 ]; then
  port=$(free_port)
  "$kelvora" --serve "127.0.0.1:$port" --jobs 2 --allow-net 127.0.0.1/32 2>/dev/null &
  pid=$!
  load firstanswer "http://127.0.0.1:$port" "$page" 0 >/dev/null
  echo "soak of $soak_requests requests, 4 clients, 1 in 10 failing (502) and 1 in 10 never answering (504 at 2 s):"
  load soak "http://127.0.0.1:$port" "$page" "$site/missing.html" "http://127.0.0.1:$silent_port/" 4 \
    "$soak_requests" "$pid"
  kill -TERM "$pid"; wait "$pid" || true
fi
