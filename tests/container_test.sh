#!/usr/bin/env bash
# The container image, run for real by podman on this machine's loopback
# (--network host): start to ready, the picture of a page and of every
# script, renderers killed, a stop with a request in flight, two replicas
# behind haproxy replaced one after the other, and the cluster's manifest
# played by podman. Run by scripts/container.sh test, which builds the image
# and gives podman this machine's settings.
#   tests/container_test.sh IMAGE
set -euo pipefail
image=$1
tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$tests")
build=${KELVORA_BUILD:-$source_dir/build}
fail() { echo "container_test: $*" >&2; exit 1; }
say() { echo "container_test: $*"; }
check_picture() { python3 "$tests/support/picture_check.py" "$@"; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now_ms() { date +%s%3N; }

work=$(mktemp -d)
chmod 755 "$work"
containers=()
pids=()
secret=kelvora-test-token-$$
finish() {
  for name in "${containers[@]}"; do podman rm --force --time 0 "$name" >/dev/null 2>&1 || true; done
  podman kube down "$work/manifest.yaml" >/dev/null 2>&1 || true
  podman secret rm "$secret" kelvora-token >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# The pages, on the host's loopback: still ones, and one that answers late.
mkdir -p "$work/site"
cp "$tests/pages/scripts.html" "$work/site/"
cat >"$work/site/blocks.html" <<'EOF'
<!doctype html><style>body { margin: 0 } div { height: 154px }</style>
<div style="background:#d03030"></div><div style="background:#30a050"></div><div style="background:#3050d0"></div>
EOF
site_port=$(free_port)
python3 - "$work/site" "$site_port" <<'EOF' &
import http.server, sys, time
class Pages(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=sys.argv[1], **kwargs)
    def do_GET(self):
        if self.path.startswith("/late"):
            time.sleep(3)
            self.path = "/blocks.html"
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), Pages).serve_forever()
EOF
pids+=($!)
site="http://127.0.0.1:$site_port"
until curl -sf -o /dev/null "$site/blocks.html"; do sleep 0.1; done

token=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
printf '%s' "$token" | podman secret create "$secret" - >/dev/null

# A replica serving on loopback at PORT, its token the secret's, its pages
# allowed on loopback.
start_replica() {  # NAME PORT
  local name=$1 port=$2
  podman run --detach --name "$name" --network host --shm-size 512m --secret "$secret,target=kelvora-token" \
    "$image" --serve "127.0.0.1:$port" --token-file /run/secrets/kelvora-token \
    --allow-net 127.0.0.1/32 --drain-timeout 20 >/dev/null
  containers+=("$name")
}
wait_ready() {  # PORT
  for _ in $(seq 600); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$1/readyz")" = 200 ] && return 0
    sleep 0.1
  done
  fail "not ready within 60 s on port $1"
}
take() {  # PORT PAGE OUTPUT: the answer's status
  curl -s -o "$3" -w '%{http_code}' -H "Authorization: Bearer $token" \
    "http://127.0.0.1:$1/snapshot?url=$site/$2"
}
# The container's processes, from its first (tini) down, as PID STATE COMMAND.
container_processes() {  # NAME
  local first; first=$(podman inspect --format '{{.State.Pid}}' "$1")
  local pending=("$first")
  while [ ${#pending[@]} -gt 0 ]; do
    local pid=${pending[0]}
    pending=("${pending[@]:1}")
    [ -r "/proc/$pid/stat" ] || continue
    echo "$pid $(cut -d' ' -f3 "/proc/$pid/stat") $(tr '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-120)"
    mapfile -t -O "${#pending[@]}" pending < <(cat /proc/"$pid"/task/*/children 2>/dev/null | tr ' ' '\n' | grep .)
  done
}

# A page's renderer, forked by the engine's zygote, keeps the zygote's
# command line; it is told apart by the seccomp filter it adds to the
# container's own.
renderers_of() {  # NAME
  local first filters
  first=$(podman inspect --format '{{.State.Pid}}' "$1")
  filters=$(awk '/^Seccomp_filters:/ {print $2}' "/proc/$first/status")
  container_processes "$1" | awk '$3 ~ /QtWebEngineProcess/ {print $1}' | while read -r pid; do
    [ "$(awk '/^Seccomp_filters:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)" -gt "$filters" ] && echo "$pid"
  done || true
}

# Start to ready; a page's picture, as the program outside the container takes it.
port=$(free_port)
started=$(now_ms)
start_replica one "$port"
wait_ready "$port"
say "start to /readyz 200: $(($(now_ms) - started)) ms"
[ "$(podman exec one id -u)" != 0 ] || fail "the service runs as root"
[ "$(take "$port" blocks.html "$work/blocks.jpg")" = 200 ] || fail "blocks.html: $(cat "$work/blocks.jpg")"
"$build/app/kelvora" --snapshot "$site/blocks.html" -o "$work/outside.jpg" --allow-net 127.0.0.1/32
jpegtopnm "$work/blocks.jpg" >"$work/blocks.ppm" 2>/dev/null
jpegtopnm "$work/outside.jpg" >"$work/outside.ppm" 2>/dev/null
check_picture same "$work/blocks.ppm" "$work/outside.ppm" || fail "the picture is not the page's"
curl -sf -o "$work/scripts.jpg" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d "{\"url\": \"$site/scripts.html\", \"full_page\": true}" "http://127.0.0.1:$port/snapshot" ||
  fail "scripts.html not taken"
jpegtopnm "$work/scripts.jpg" >"$work/scripts.ppm" 2>/dev/null
check_picture scripts "$work/scripts.ppm" || fail "the scripts page is not drawn in every script"
# The engine's sandbox is on: its renderers are in a user namespace of their own.
renderers=$(renderers_of one)
[ -n "$renderers" ] || fail "no renderer"
for renderer in $renderers; do
  [ "$(readlink "/proc/$renderer/ns/user")" != "$(readlink "/proc/$(podman inspect --format '{{.State.Pid}}' one)/ns/user")" ] ||
    fail "a renderer shares the service's user namespace: the engine's sandbox is off"
done
say "a page and every script drawn, the engine's sandbox on"

# What a container may lack. Shared memory: podman's 64 MB of /dev/shm, or
# a volume there its user cannot write (as podman kube play gives an
# emptyDir), ended the engine with a trap; the page is taken all the same.
for shm in "" "--mount type=tmpfs,destination=/dev/shm,tmpfs-mode=0755"; do
  # shellcheck disable=SC2086
  podman run --rm --network host $shm "$image" --snapshot "$site/blocks.html" -o /tmp/blocks.jpg \
    --allow-net 127.0.0.1/32 2>"$work/shm.err" || fail "with ${shm:-the default /dev/shm}: $(cat "$work/shm.err")"
done
# User namespaces, which the engine's sandbox needs: a seccomp profile that
# refuses them (as Docker's and the clusters' runtimes do by default) is
# said in one line, and nothing is taken without the sandbox.
python3 - /usr/share/containers/seccomp.json "$work/no-user-namespaces.json" <<'EOF'
import json, sys
profile = json.load(open(sys.argv[1]))
for rule in profile["syscalls"]:
    rule["names"] = [name for name in rule["names"] if name not in ("clone", "clone3", "unshare")]
new_user = 0x10000000
profile["syscalls"] += [
    {"names": ["unshare"], "action": "SCMP_ACT_ERRNO", "errnoRet": 1},
    {"names": ["clone3"], "action": "SCMP_ACT_ERRNO", "errnoRet": 38},
    {"names": ["clone"], "action": "SCMP_ACT_ALLOW",
     "args": [{"index": 0, "value": new_user, "valueTwo": 0, "op": "SCMP_CMP_MASKED_EQ"}]},
    {"names": ["clone"], "action": "SCMP_ACT_ERRNO", "errnoRet": 1,
     "args": [{"index": 0, "value": new_user, "valueTwo": new_user, "op": "SCMP_CMP_MASKED_EQ"}]},
]
json.dump(profile, open(sys.argv[2], "w"))
EOF
# Without the capability to chroot (as --cap-drop ALL leaves it), the
# profile refuses what the sandbox does next in its namespace.
refused_sandbox() {  # WHAT PODMAN-ARG...
  local what=$1 status=0
  shift
  podman run --rm --network host "$@" "$image" --snapshot "$site/blocks.html" -o /tmp/blocks.jpg \
    --allow-net 127.0.0.1/32 2>"$work/refused.err" || status=$?
  [ "$status" = 1 ] || fail "with $*: exit $status"
  [ "$(wc -l <"$work/refused.err")" = 1 ] &&
    grep -qF "kelvora: the engine's sandbox needs $what, which this system refuses" "$work/refused.err" ||
    fail "with $*: $(cat "$work/refused.err")"
}
refused_sandbox "user namespaces" --security-opt "seccomp=$work/no-user-namespaces.json"
refused_sandbox "a chroot in a user namespace of its own" --cap-drop ALL
say "a short or unwritable /dev/shm lived through; a sandbox refused is said in one line"

# Renderers killed three times: the next request is answered each time,
# and no process is left a zombie.
for round in 1 2 3; do
  for renderer in $(renderers_of one); do kill -9 "$renderer"; done
  [ "$(take "$port" blocks.html "$work/after-kill.jpg")" = 200 ] ||
    fail "after renderers were killed ($round): $(cat "$work/after-kill.jpg")"
done
sleep 1
zombies=$(container_processes one | awk '$2 == "Z"')
[ -z "$zombies" ] || fail "zombies left: $zombies"
say "renderers killed three times: every next request answered, no zombie"

# A stop with a request in flight: the request is answered, and the service
# ends with 0 within its grace.
(take "$port" late "$work/late.jpg" >"$work/late.status") &
late=$!
sleep 1
stopped=$(now_ms)
podman stop --time 30 one >/dev/null
stop_ms=$(($(now_ms) - stopped))
wait "$late"
[ "$(cat "$work/late.status")" = 200 ] || fail "the request in flight at the stop: $(cat "$work/late.jpg")"
[ "$(podman inspect --format '{{.State.ExitCode}}' one)" = 0 ] || fail "stopped with $(podman inspect --format '{{.State.ExitCode}}' one)"
[ "$stop_ms" -lt 30000 ] || fail "the stop took $stop_ms ms, past its grace"
say "stopped with a request in flight: answered, exit 0, in $stop_ms ms"
podman rm one >/dev/null

# Two replicas behind haproxy as README runs them, each replaced in turn
# while a client sends one request at a time: every answer is 200.
front=$(free_port) port_one=$(free_port) port_two=$(free_port)
sed -e "s/127.0.0.1:8080/127.0.0.1:$front/" -e "s/127.0.0.1:8081/127.0.0.1:$port_one/" \
  -e "s/127.0.0.1:8082/127.0.0.1:$port_two/" "$source_dir/packaging/container/haproxy.cfg" >"$work/haproxy.cfg"
start_replica one "$port_one"
start_replica two "$port_two"
wait_ready "$port_one"
wait_ready "$port_two"
haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids+=($!)
until curl -s -o /dev/null "http://127.0.0.1:$front/readyz"; do sleep 0.1; done
sleep 1.5  # both replicas seen up
python3 - "http://127.0.0.1:$front/snapshot?url=$site/blocks.html" "$token" "$work/client-done" \
  >"$work/client.log" <<'EOF' &
import collections, os, sys, urllib.error, urllib.request
address, token, done = sys.argv[1:]
statuses = collections.Counter()
while not os.path.exists(done):
    request = urllib.request.Request(address, headers={"Authorization": "Bearer " + token})
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            answer.read()
            statuses[answer.status] += 1
    except urllib.error.HTTPError as error:
        statuses[error.code] += 1
    except OSError as error:
        statuses[type(error).__name__] += 1
print(" ".join(f"{status}:{count}" for status, count in sorted(statuses.items(), key=str)))
EOF
client=$!
for name in one two; do
  replica_port=port_$name
  podman stop --time 30 "$name" >/dev/null
  podman rm "$name" >/dev/null
  start_replica "$name" "${!replica_port}"
  wait_ready "${!replica_port}"
  sleep 1.5
done
touch "$work/client-done"
wait "$client"
answers=$(cat "$work/client.log")
[[ "$answers" =~ ^200:[0-9]+$ ]] || fail "answers while the replicas were replaced: $answers"
[ "${answers#200:}" -ge 20 ] || fail "too few requests to tell: $answers"
say "two replicas replaced in turn behind haproxy: $answers"

# The cluster's manifest, played by podman as it plays Kubernetes: the
# Deployment's pod serves /readyz on 8080 with the token of the Secret. One
# replica, as podman publishes each pod's port on the host's own.
/usr/bin/python3 - "$source_dir/packaging/k8s/kelvora-service.yaml" "$work/manifest.yaml" <<'EOF_PY'
import sys, yaml
documents = list(yaml.safe_load_all(open(sys.argv[1])))
for document in documents:
    if document["kind"] == "Deployment":
        document["spec"]["replicas"] = 1
yaml.safe_dump_all(documents, open(sys.argv[2], "w"))
EOF_PY
podman secret rm kelvora-token >/dev/null 2>&1 || true
printf 'apiVersion: v1\nkind: Secret\nmetadata: {name: kelvora-token}\ndata: {kelvora-token: %s}\n' \
  "$(printf '%s' "$token" | base64 -w0)" | podman secret create kelvora-token - >/dev/null
podman kube play "$work/manifest.yaml" >"$work/kube.log" 2>&1 || fail "podman kube play: $(grep -iv systemd "$work/kube.log")"
started=$(now_ms)
wait_ready 8080
say "the manifest's pod ready on 8080 in $(($(now_ms) - started)) ms"
curl -s -o "$work/metrics.txt" "http://127.0.0.1:8080/metrics"
# What the manifest says of the program agrees with the program.
/usr/bin/python3 - "$source_dir/packaging/k8s/kelvora-service.yaml" "$work/metrics.txt" "$build/app/kelvora" <<'EOF_PY' ||
import re, subprocess, sys, urllib.request, yaml
manifest, metrics_file, program = sys.argv[1:]
kinds = {document["kind"]: document for document in yaml.safe_load_all(open(manifest))}
pod = kinds["Deployment"]["spec"]["template"]
container = pod["spec"]["containers"][0]
args = container["args"]
port = int(args[args.index("--serve") + 1].rsplit(":", 1)[1])
ports = {entry["name"]: entry["containerPort"] for entry in container["ports"]}
faults = []
def expect(condition, fault):
    if not condition:
        faults.append(fault)
expect(ports.get("http") == port, f"the port named http is not --serve's {port}")
for probe in ("startupProbe", "readinessProbe", "livenessProbe"):
    get = container[probe]["httpGet"]
    expect(get["port"] in ports or get["port"] == port, f"{probe} asks a port the container does not open")
    answer = urllib.request.urlopen(f"http://127.0.0.1:8080{get['path']}").status
    expect(answer == 200, f"{probe}: {get['path']} answers {answer}")
annotations = pod["metadata"]["annotations"]
expect(int(annotations["prometheus.io/port"]) == port, "the metrics' port is not the service's")
metrics = open(metrics_file).read()
hpa = kinds["HorizontalPodAutoscaler"]["spec"]
expect(hpa["scaleTargetRef"]["name"] == kinds["Deployment"]["metadata"]["name"], "the autoscaler scales another")
for metric in hpa["metrics"]:
    if metric["type"] == "Pods":
        name = metric["pods"]["metric"]["name"]
        expect(re.search(rf"^{name} ", metrics, re.M), f"/metrics has no {name}")
expect(kinds["Service"]["spec"]["ports"][0]["targetPort"] in ports, "the Service's target port is not the container's")
help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
default_drain = int(re.search(r"--drain-timeout.*?default:\s*(\d+)", help_text, re.S).group(1))
drain = int(args[args.index("--drain-timeout") + 1]) if "--drain-timeout" in args else default_drain
pause = int(container["lifecycle"]["preStop"]["exec"]["command"][-1])
grace = pod["spec"]["terminationGracePeriodSeconds"]
expect(grace > pause + drain, f"a grace of {grace} s ends the drain: {pause} s of pre-stop and {drain} s of drain")
for fault in faults:
    print(f"the manifest: {fault}", file=sys.stderr)
sys.exit(1 if faults else 0)
EOF_PY
  fail "the manifest does not agree with the program"
podman kube down "$work/manifest.yaml" >/dev/null 2>&1
say "the manifest's ports, probes, metrics and grace agree with the program"
