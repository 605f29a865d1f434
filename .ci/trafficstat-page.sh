#!/usr/bin/env bash
# CI: trafficstat's HTML page in headless Chromium. The page of a log over
# the turn of the century must open with no console error, hold its charts
# (inline SVG) and load nothing: every load goes to a recording proxy and
# the page's own policy forbids loads. Two spoiled pages, one with an image
# from the network under the policy and one with a style sheet and no
# policy, must each be caught, or the check itself is broken. Screenshots
# (phone and desktop width) are kept in build/trafficstat-page/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/trafficstat-page
rm -rf "$out"
mkdir -p "$out"

need=()
command -v chromium >/dev/null || need+=(chromium)
command -v python3 >/dev/null || need+=(python3)
python3 -c 'import jsonschema' 2>/dev/null || need+=(python3-jsonschema)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

echo "== trafficstat's HTML page in headless Chromium"
if [ ! -x build/dev/bin/trafficstat ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target trafficstat >/dev/null
fi

# A log of ten weeks across 1 January 2000, with the areas, types and kinds
# of a busy board; the same every run.
python3 - "$out/BYTELOG.LOG" <<'PY'
import datetime, random, sys
random.seed(2000)
areas = ["ALL", "WW", "EU", "AMSAT", "DX", "SALE", "KEPS", "TECH", "PACKET", "HELP", "NEWS", ""]
lines = ["Log file for BYTELOG for store total mess space on disk.", "Log init: 991201", "BYTELOG.log", ""]
day = datetime.date(1999, 12, 1)
while day <= datetime.date(2000, 2, 8):
    for _ in range(random.randint(0, 40) if day.weekday() < 5 else random.randint(20, 70)):
        kind = random.choice("NNNNNNNNPPIEC")
        kind_type = random.choice("BBBBBBPPAT")
        area = random.choice(areas) if kind_type == "B" else random.choice(["", "SYSOP"])
        lines.append(day.strftime("%y%m%d") + kind + kind_type + area.ljust(6) + str(random.randint(200, 9000)))
    day += datetime.timedelta(days=1)
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode())
PY
build/dev/bin/trafficstat --format html "$out/BYTELOG.LOG" >"$out/page.html"

# The JSON of the same log, of a period no day begins with and of an empty
# log, against the schema in docs/.
: >"$out/EMPTY.LOG"
build/dev/bin/trafficstat --format json "$out/BYTELOG.LOG" >"$out/whole.json"
build/dev/bin/trafficstat --format json --period 99x "$out/BYTELOG.LOG" >"$out/period.json"
build/dev/bin/trafficstat --format json "$out/EMPTY.LOG" >"$out/empty.json"
python3 - docs/trafficstat.schema.json "$out/whole.json" "$out/period.json" "$out/empty.json" <<'PY'
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
for name in sys.argv[2:]:
    jsonschema.Draft202012Validator(schema).validate(json.load(open(name)))
print("json: %d outputs match docs/trafficstat.schema.json" % (len(sys.argv) - 2))
PY

# The recording proxy: every request Chromium sends anywhere lands here.
python3 - "$out/proxy-port" "$out/proxy-requests" <<'PY' &
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".new", sys.argv[1])
while True:
    client, _ = server.accept()
    request = client.recv(4096).split(b"\r\n")[0].decode("latin-1")
    with open(sys.argv[2], "a") as f:
        f.write(request + "\n")
    client.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    client.close()
PY
proxy=$!
trap 'kill "$proxy" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -f "$out/proxy-port" ] && break
  sleep 0.1
done
port=$(cat "$out/proxy-port")

# Chromium with a profile of its own for each run, all traffic through the
# proxy (loopback too), console messages on standard error.
chrome() {
  local profile
  profile=$(mktemp -d)
  local flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
    --disable-sync --user-data-dir="$profile" --proxy-server="http://127.0.0.1:$port" --proxy-bypass-list="<-loopback>"
    --enable-logging=stderr --v=0 --hide-scrollbars
    # Chromium's own calls home, which would hide the page's.
    --disable-features=NetworkTimeServiceQuerying,OptimizationHints,MediaRouter,Translate,AutofillServerCommunication,CertificateTransparencyComponentUpdater
    --disable-domain-reliability --disable-client-side-phishing-detection --disable-default-apps --disable-extensions
    --no-pings --no-default-browser-check --disable-breakpad --disable-sync-preferences)
  [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
  local status=0
  timeout 120 chromium "${flags[@]}" "$@" || status=$?
  rm -rf "$profile"
  return $status
}

# Checks one page; prints what is wrong and fails, or stays silent.
check_page() {
  local page=$1 name
  name=$(basename "$page" .html)
  : >"$out/proxy-requests"
  chrome --dump-dom "file://$page" >"$out/$name.dom" 2>"$out/$name.console" || {
    echo "$name: chromium failed"
    return 1
  }
  local failed=0
  if grep -E ':CONSOLE' "$out/$name.console" >"$out/$name.errors"; then
    echo "$name: console messages:"
    sed 's/^/  /' "$out/$name.errors"
    failed=1
  fi
  # What Chromium asks on its own behalf, whatever the page: its updater
  # and its account and time services. Every other request is the page's.
  local own='^(CONNECT |[A-Z]+ https?://)(update\.googleapis\.com|accounts\.google\.com|clients2\.google\.com)[:/]'
  if grep -Ev "$own" "$out/proxy-requests" >"$out/$name.requests"; then
    echo "$name: loaded from the network:"
    sed 's/^/  /' "$out/$name.requests"
    failed=1
  fi
  local charts
  charts=$(grep -o '<svg' "$out/$name.dom" | wc -l)
  if [ "$charts" -lt 5 ]; then
    echo "$name: $charts charts, not 5 (bytes and messages per day, areas, types, kinds)"
    failed=1
  fi
  return $failed
}

check_page "$out/page.html" || exit 1
echo "page: no console message, nothing loaded, $(grep -o '<svg' "$out/page.dom" | wc -l) charts"

# The check must catch a page that loads: under the page's policy (a
# console error) and without it (a request at the proxy).
sed 's|<h1>|<img src="http://example.invalid/logo.png" alt=""><h1>|' "$out/page.html" >"$out/spoiled-image.html"
grep -v 'Content-Security-Policy' "$out/page.html" |
  sed 's|</head>|<link rel="stylesheet" href="http://example.invalid/style.css">\n</head>|' >"$out/spoiled-style.html"
for spoiled in spoiled-image spoiled-style; do
  if check_page "$out/$spoiled.html" >"$out/$spoiled.verdict"; then
    echo "$spoiled: the check let a page that loads from the network pass" >&2
    exit 1
  fi
  echo "$spoiled: caught ($(head -n 1 "$out/$spoiled.verdict"))"
done

chrome --screenshot="$out/page.png" --window-size=412,2400 "file://$out/page.html" 2>/dev/null
chrome --screenshot="$out/page-desktop.png" --window-size=1280,2000 "file://$out/page.html" 2>/dev/null
[ -s "$out/page.png" ] && [ -s "$out/page-desktop.png" ] || {
  echo "no screenshot" >&2
  exit 1
}
echo "trafficstat page: ok (screenshots in build/trafficstat-page/)"
