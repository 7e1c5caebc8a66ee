# Shared by the list benchmarks (sourced): COUNT distinct pages of text and
# coloured blocks served from loopback by python's HTTP server, and their list.
#   make_pages FOLDER COUNT   (sets list=FOLDER/list.txt and server_pid)
make_pages() {
  local folder=$1 count=$2 port
  mkdir -p "$folder/site"
  for i in $(seq "$count"); do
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
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder/site" >/dev/null 2>&1 &
  server_pid=$!
  until python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/1.html')" 2>/dev/null; do
    sleep 0.1
  done
  list="$folder/list.txt"
  for i in $(seq "$count"); do echo "http://127.0.0.1:$port/$i.html"; done > "$list"
}
