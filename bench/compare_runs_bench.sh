#!/usr/bin/env bash
# False alarms and changes found by list runs compared with the run before:
# 200 static pages of text, pictures and layout served on loopback, taken
# twice (none may change), then again with a 10x10 px block added to one,
# a word changed in another and a button's colour in a third (all three must
# be found, and nothing else); with the time of each run.
#   bench/compare_runs_bench.sh build/app/kelvora
source "$(dirname "${BASH_SOURCE[0]}")/headless_bench.sh"
source "$here/pages.sh"
mkdir -p "$work/site"
make_site() {  # CHANGED: none, or the three changes
  python3 - "$work/site" "$1" <<'PY'
import random, sys
folder, changed = sys.argv[1], sys.argv[2] == "changed"
words = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
         "they you were her she there been one all we their has would when if so what out up more no").split()
for n in range(200):
    pick = random.Random(n)
    text = lambda count: " ".join(pick.choice(words) for _ in range(count))
    paragraphs = "".join(f"<p>{text(60)}</p>" for _ in range(4))
    if changed and n == 101:
        paragraphs = paragraphs.replace(" the ", " thy ", 1)
    colour = "#b03a2e" if changed and n == 102 else "#1f6f43"
    block = "<div style='position:absolute;left:300px;top:200px;width:10px;height:10px;background:#c33'></div>" if changed and n == 100 else ""
    hue = pick.randrange(360)
    page = f"""<!doctype html><body style="margin:0;font:15px 'Liberation Sans';position:relative">
<header style="background:hsl({hue},40%,30%);color:#fff;padding:14px 24px">Site {n}</header>
<main style="display:grid;grid-template-columns:2fr 1fr;gap:20px;padding:20px">
<article>{paragraphs}<button style="background:{colour};color:#fff;border:0;padding:8px 16px">Read more</button></article>
<aside><div style="height:160px;background:linear-gradient(135deg,hsl({hue},60%,70%),hsl({(hue+90)%360},60%,40%))"></div>
<p>{text(30)}</p></aside></main>{block}</body>"""
    open(f"{folder}/page{n}.html", "w").write(page)
PY
}
make_site none
serve_folder "$work/site" page0.html
trap 'kill $server_pid; rm -rf "$work"' EXIT
for n in $(seq 0 199); do echo "$site/page$n.html"; done > "$work/list.txt"

take() {  # FOLDER [OPTION...]: the run's seconds
  local folder=$1 start status=0
  shift
  start=$(date +%s.%N)
  "$kelvora" --snapshot -i "$work/list.txt" -o "$work/$folder" --full-page "$@" || status=$?
  echo "$folder: exit $status, $(python3 -c "print(round($(date +%s.%N) - $start, 1))") s" >&2
}
changed() {  # FOLDER: the pages its report says changed
  python3 - "$work/$1/report.jsonl" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
states = {}
for line in lines:
    states.setdefault(line.get("change", {}).get("state", line["status"]), []).append(line["url"].rsplit("/", 1)[1])
print(", ".join(f"{state} {len(urls)}" for state, urls in sorted(states.items())),
      "| changed:", " ".join(sorted(states.get("changed", []))))
PY
}
take first
take second --compare-to "$work/first"
echo "the same 200 pages again: $(changed second)"
make_site changed
take third --compare-to "$work/first"
echo "with a block, a word and a colour changed (page100-102): $(changed third)"
