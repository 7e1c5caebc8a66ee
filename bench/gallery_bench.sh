#!/usr/bin/env bash
# The gallery of a 10,000-page run beside a bare HTML file of the same
# 10,000 thumbnails as plain <img loading=lazy>, each opened from file:// in
# a fresh Debian chromium (puppeteer-core, as the tests pin it): time to the
# first cards on screen, and the memory of chromium's whole process tree.
# The thumbnails are those of a real run over COUNT distinct loopback pages,
# linked under 10,000 names.
#   bench/gallery_bench.sh build/app/kelvora [ROUNDS] [PAGES]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pages=${3:-10000}
set -- "$1" "${2:-5}" 1
source "$here/headless_bench.sh"
source "$here/pages.sh"
install_browser_test_modules
make_pages "$work" 20
trap 'kill $server_pid; rm -rf "$work"' EXIT
"$kelvora" --snapshot -i "$list" -o "$work/run" --jobs 2

# The run's lines again and again, each its own page and files.
python3 - "$work/run" "$work/big" "$pages" <<'PY'
import json, os, sys
run, big, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = [json.loads(line) for line in open(f"{run}/report.jsonl")]
os.makedirs(f"{big}/thumbs")
with open(f"{big}/report.jsonl", "w") as report, open(f"{big}/bare.html", "w") as bare:
    bare.write("<!doctype html><meta charset=utf-8><title>10,000 thumbnails</title>\n")
    for n in range(count):
        line = dict(lines[n % len(lines)])
        line.update(url=f"{line['url']}?n={n}", line=n + 1, title=f"{line['title']} #{n}",
                    file=f"page-{n}.jpg", thumb=f"thumbs/page-{n}.jpg")
        os.link(f"{run}/{lines[n % len(lines)]['file']}", f"{big}/page-{n}.jpg")
        os.link(f"{run}/{lines[n % len(lines)]['thumb']}", f"{big}/{line['thumb']}")
        report.write(json.dumps(line) + "\n")
        bare.write(f'<img loading=lazy width=264 height=124 alt="" src="{line["thumb"]}">\n')
PY
"$kelvora" --gallery "$work/big"
echo "$pages pages: index.html $(stat -c %s "$work/big/index.html") bytes, bare.html $(stat -c %s "$work/big/bare.html") bytes"
NODE_PATH="$KELVORA_ROOT/tests/node_modules" PYTHONPATH="$here" \
  node "$here/gallery_bench.js" "$work/big" "$rounds" "${chromium_sandbox[@]}"
