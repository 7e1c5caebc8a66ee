# Shared by the benchmarks of pages served from loopback beside
# puppeteer-core (sourced).

# Installs puppeteer-core from npm into build/bench-peer when missing; sets
# peer_modules.
install_peer() {
  peer_modules="$here/../build/bench-peer"
  if [ ! -d "$peer_modules/node_modules/puppeteer-core" ]; then
    npm install --prefix "$peer_modules" --no-audit --no-fund puppeteer-core >/dev/null
  fi
}

# Serves FOLDER on a free loopback port with python's HTTP server, once it
# answers for PAGE; sets site (its address) and server_pid.
serve_folder() {  # FOLDER PAGE
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$1" >/dev/null 2>&1 &
  server_pid=$!
  site="http://127.0.0.1:$port"
  until python3 -c "import urllib.request; urllib.request.urlopen('$site/$2')" 2>/dev/null; do sleep 0.1; done
}

# COUNT distinct pages of text and coloured blocks (or, plain, of one colour
# each), served, and their list.
#   make_pages FOLDER COUNT [text|plain]   (sets list=FOLDER/list.txt, site and server_pid)
make_pages() {
  local folder=$1 count=$2 style=${3:-text}
  mkdir -p "$folder/site"
  for i in $(seq "$count"); do
    if [ "$style" = plain ]; then
      echo "<!doctype html><title>Page $i</title><body style='margin:0;background:hsl($((i * 37 % 360)),60%,45%)'>" \
        > "$folder/site/$i.html"
      continue
    fi
    cat > "$folder/site/$i.html" <<HTML
<!doctype html><html><head><title>Page $i</title><style>
body { margin: 0; font: 16px 'Liberation Sans', sans-serif; }
header { background: hsl($((i * 37 % 360)), 60%, 45%); color: white; padding: 20px; }
.block { display: inline-block; width: 150px; height: 120px; margin: 10px; }
</style></head><body>
<header><h1>Page $i of $count</h1></header>
<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore
et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris.</p>
<div class="block" style="background:#c33"></div><div class="block" style="background:#3c3"></div>
<div class="block" style="background:#33c"></div><div class="block" style="background:#cc3"></div>
</body></html>
HTML
  done
  serve_folder "$folder/site" 1.html
  list="$folder/list.txt"
  for i in $(seq "$count"); do echo "$site/$i.html"; done > "$list"
}
