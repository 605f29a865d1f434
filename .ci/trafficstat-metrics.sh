#!/usr/bin/env bash
# CI: trafficstat's metrics in the real Prometheus tools, on a log whose
# areas hold what a label must escape (quote, backslash, LF), Latin-1 bytes,
# control characters and two texts that give one label.
#  1. --format prometheus, written by --output into a textfile directory,
#     passes `promtool check metrics` (which reads this format and lints
#     the names); a spoiled file (a quote not escaped) must fail it.
#  2. A real prometheus-node-exporter on 127.0.0.1 with its textfile
#     collector on that directory: every series read back from its /metrics
#     is a counter or gauge of the figures that `trafficstat --format json`
#     gives. The OpenMetrics text in the same place loses its types there
#     (the collector reads the older text format only), which is why the
#     docs send the collector --format prometheus; the check must see that.
#  3. --format openmetrics scraped by a real Prometheus server as
#     application/openmetrics-text, whose parser is strict: the target up,
#     no scrape error, the families' types and units as written, the values
#     the JSON's. A spoiled text (without "# EOF") must fail the scrape.
#     The same server scrapes node_exporter, and every query of the Grafana
#     dashboard in docs/examples/ must give figures.
# Everything listens on 127.0.0.1 on a free port; all made lies in
# build/trafficstat-metrics/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/trafficstat-metrics
rm -rf "$out"
mkdir -p "$out"

need=()
command -v promtool >/dev/null && command -v prometheus >/dev/null || need+=(prometheus)
command -v prometheus-node-exporter >/dev/null || need+=(prometheus-node-exporter)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  # Installed, not started: the packages' own services are stopped at once
  # where a service manager started them.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
  for service in prometheus prometheus-node-exporter; do
    if command -v systemctl >/dev/null && systemctl is-active --quiet "$service" 2>/dev/null; then
      systemctl stop "$service" || true
    fi
  done
fi

echo "== trafficstat's metrics in promtool, node_exporter and Prometheus"
if [ ! -x build/dev/bin/trafficstat ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target trafficstat >/dev/null
fi
stat=build/dev/bin/trafficstat

# Two months of a board's traffic, and areas a label must carry: a quote,
# a backslash, an LF (the log's lines end at CR), Latin-1 bytes, a terminal
# command, and a Latin-1 "é" beside the UTF-8 one, which give one label.
python3 - "$out/BYTELOG.LOG" <<'PY'
import datetime, random, sys
random.seed(27)
areas = [b"ALL", b"WW", b"EU", b"AMSAT", b"DX", b"", b'A"B', b"A\\B", b"A\nB", b"\xe9T\xe9", b"\xc3\xa9T\xc3\xa9",
         b"\x1b[2J", b"KEPS"]
lines = [b"Log file for BYTELOG for store total mess space on disk.", b"Log init: 961201", b"BYTELOG.log", b""]
day = datetime.date(1996, 12, 1)
while day <= datetime.date(1997, 1, 31):
    for _ in range(random.randint(0, 30)):
        kind = random.choice(b"NNNNNNPPIEC")
        kind_type = random.choice(b"BBBBBBPPATX")
        area = random.choice(areas) if kind_type == ord("B") else b""
        lines.append(day.strftime("%y%m%d").encode() + bytes([kind, kind_type]) + area.ljust(6) +
                     str(random.randint(100, 90000)).encode())
    day += datetime.timedelta(days=1)
open(sys.argv[1], "wb").write(b"\r\n".join(lines) + b"\r\n")
PY

textfiles=$out/textfiles
mkdir -p "$textfiles"
$stat --format json "$out/BYTELOG.LOG" >"$out/figures.json"
$stat --format prometheus --output "$textfiles/fbb_traffic.prom" "$out/BYTELOG.LOG"
$stat --format prometheus --top 3 "$out/BYTELOG.LOG" >"$out/top3.prom"
$stat --format openmetrics --output "$out/fbb_traffic.om" "$out/BYTELOG.LOG"
[ "$(ls -A "$textfiles")" = fbb_traffic.prom ] || {
  echo "--output left more than its file: $(ls -A "$textfiles")" >&2
  exit 1
}

# The series the JSON's figures give, one label each, as the metrics text
# makes its label values (controls and bidirectional controls as U+FFFD),
# and the series read from an exposition, by the same names; both sides
# printed as "name{label=value} number" lines, sorted, for a diff.
cat >"$out/series.py" <<'PY'
import datetime, json, re, sys

def label_of(text):
    return "".join("\ufffd" if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f or
                   0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069 else c for c in text)

def expected(figures_file):
    figures = json.load(open(figures_file, encoding="utf-8"))
    series = {("fbb_traffic_messages_total", ""): figures["total"]["count"],
              ("fbb_traffic_bytes_total", ""): figures["total"]["bytes"]}
    def add(name, label, value):
        series[(name, label)] = series.get((name, label), 0) + value
    for what in ("types", "kinds"):
        for letter, row in figures[what].items():
            label = what[:-1] + "=" + label_of(letter)
            add(f"fbb_traffic_{what[:-1]}_messages_total", label, row["count"])
            add(f"fbb_traffic_{what[:-1]}_bytes_total", label, row["bytes"])
    for area in figures["areas"]:
        label = "area=" + label_of(area["name"])
        add("fbb_traffic_area_messages_total", label, area["count"])
        add("fbb_traffic_area_bytes_total", label, area["bytes"])
    # Two-digit years 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
    stamp = figures["log"]["last"]
    year = int(stamp[:2]) + (1900 if int(stamp[:2]) >= 80 else 2000)
    last = datetime.datetime(year, int(stamp[2:4]), int(stamp[4:6]), tzinfo=datetime.timezone.utc)
    series[("fbb_traffic_last_record_timestamp_seconds", "")] = int(last.timestamp())
    return series

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"\})? (\S+)$')

def unescape(text):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "\\": "\\", '"': '"'}[m.group(1)], text)

def read(exposition, prefix):
    series, types = {}, {}
    for line in open(exposition, encoding="utf-8").read().split("\n"):
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ")
            types[name] = kind
        if not line.startswith(prefix):
            continue
        m = SAMPLE.match(line)
        if not m:
            sys.exit(f"{exposition}: a line that is no sample: {line!r}")
        name, label, value, number = m.groups()
        key = (name, f"{label}={unescape(value)}" if label else "")
        if key in series:
            sys.exit(f"{exposition}: the series {key} twice")
        series[key] = float(number)
    return series, types

def show(series):
    return sorted(f"{name}{{{label!r}}} {int(value)}" for (name, label), value in series.items())
PY

# 1. promtool lints the text the collector reads; a spoiled one must fail.
promtool check metrics <"$textfiles/fbb_traffic.prom"
promtool check metrics <"$out/top3.prom"
# A label whose quote is not escaped, as an unescaped area would give.
grep -qF 'area="A\"B"' "$textfiles/fbb_traffic.prom"
sed 's/area="A\\"B"/area="A"B"/' "$textfiles/fbb_traffic.prom" >"$out/spoiled.prom"
if promtool check metrics <"$out/spoiled.prom" >"$out/spoiled.verdict" 2>&1; then
  echo "promtool let a label with an unescaped quote pass" >&2
  exit 1
fi
echo "promtool: the text and the text of --top 3 pass; an unescaped quote is caught ($(head -n 1 "$out/spoiled.verdict"))"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
pids=()
stop_started() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_started EXIT
# Waits until the URL answers; fails after 30 s.
wait_for() {
  for _ in $(seq 300); do
    python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=1)' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers at $1" >&2
  return 1
}
fetch() { python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' "$1"; }

# 2. node_exporter's textfile collector, its own collectors off.
exporter_port=$(free_port)
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$textfiles" >"$out/node-exporter.log" 2>&1 &
pids+=($!)
wait_for "http://127.0.0.1:$exporter_port/metrics"
fetch "http://127.0.0.1:$exporter_port/metrics" >"$out/exporter.metrics"
python3 - "$out" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from series import expected, read, show
out = sys.argv[1]
want = expected(out + "/figures.json")
got, types = read(out + "/exporter.metrics", "fbb_traffic_")
if show(got) != show(want):
    import difflib
    sys.exit("node_exporter's series differ from the JSON's figures:\n" +
             "\n".join(difflib.unified_diff(show(want), show(got), "json", "node_exporter", lineterm="")))
wrong = {name: kind for name, kind in types.items() if name.startswith("fbb_traffic_") and
         kind != ("gauge" if name.endswith("_seconds") else "counter")}
if wrong:
    sys.exit(f"node_exporter gives types {wrong}")
if 'node_textfile_scrape_error 0' not in open(out + "/exporter.metrics").read():
    sys.exit("node_exporter reports an error reading the textfile directory")
print(f"node_exporter: {len(got)} series, each a counter or gauge of the JSON's figures")
PY
# The OpenMetrics text in the collector's place: read, but every counter
# untyped, as the docs say.
cp "$out/fbb_traffic.om" "$textfiles/fbb_traffic.prom"
fetch "http://127.0.0.1:$exporter_port/metrics" >"$out/exporter-openmetrics.metrics"
if ! grep -q '^# TYPE fbb_traffic_bytes_total untyped$' "$out/exporter-openmetrics.metrics"; then
  echo "node_exporter's collector reads OpenMetrics counters as counters now: the docs' advice is out of date" >&2
  exit 1
fi
echo "node_exporter: the OpenMetrics text's counters come out untyped, so the collector gets --format prometheus"
$stat --format prometheus --output "$textfiles/fbb_traffic.prom" "$out/BYTELOG.LOG"

# 3. A real Prometheus server scrapes the OpenMetrics text, and a spoiled
# copy without its end, each served as application/openmetrics-text.
head -n -1 "$out/fbb_traffic.om" >"$out/spoiled.om"
python3 - "$out" "$out/exposition-port" <<'PY' &
import http.server, os, sys
out, port_file = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = {"/good": "fbb_traffic.om", "/spoiled": "spoiled.om"}.get(self.path)
        if name is None:
            self.send_error(404)
            return
        body = open(os.path.join(out, name), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/openmetrics-text; version=1.0.0; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(port_file + ".new", "w").write(str(server.server_address[1]))
os.rename(port_file + ".new", port_file)
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 100); do
  [ -f "$out/exposition-port" ] && break
  sleep 0.1
done
exposition_port=$(cat "$out/exposition-port")
prometheus_port=$(free_port)
cat >"$out/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: good
    metrics_path: /good
    static_configs: [{targets: ["127.0.0.1:$exposition_port"]}]
  - job_name: spoiled
    metrics_path: /spoiled
    static_configs: [{targets: ["127.0.0.1:$exposition_port"]}]
  - job_name: node
    static_configs: [{targets: ["127.0.0.1:$exporter_port"]}]
EOF
prometheus --config.file="$out/prometheus.yml" --storage.tsdb.path="$out/tsdb" \
  --web.listen-address="127.0.0.1:$prometheus_port" >"$out/prometheus.log" 2>&1 &
pids+=($!)
wait_for "http://127.0.0.1:$prometheus_port/-/ready"
python3 - "$out" "http://127.0.0.1:$prometheus_port" <<'PY'
import json, sys, time, urllib.parse, urllib.request
sys.path.insert(0, sys.argv[1])
from series import expected, show
out, base = sys.argv[1], sys.argv[2]
def api(path, **query):
    url = base + path + ("?" + urllib.parse.urlencode(query) if query else "")
    return json.load(urllib.request.urlopen(url, timeout=10))["data"]
deadline = time.time() + 60
while True:
    targets = {t["labels"]["job"]: t for t in api("/api/v1/targets")["activeTargets"]}
    if all(t["lastScrape"] != "0001-01-01T00:00:00Z" for t in targets.values()) and len(targets) == 3:
        break
    if time.time() > deadline:
        sys.exit(f"Prometheus scraped nothing in 60 s: {targets}")
    time.sleep(0.5)
good, spoiled, node = targets["good"], targets["spoiled"], targets["node"]
if good["health"] != "up" or good["lastError"]:
    sys.exit(f"Prometheus could not scrape the OpenMetrics text: {good['health']}: {good['lastError']}")
if node["health"] != "up":
    sys.exit(f"Prometheus could not scrape node_exporter: {node['lastError']}")
if spoiled["health"] == "up":
    sys.exit("Prometheus took an OpenMetrics text without its # EOF: the check is broken")
# The values the server stored, against the JSON's.
got = {}
for result in api("/api/v1/query", query='{__name__=~"fbb_traffic_.*", job="good"}')["result"]:
    metric = result["metric"]
    labels = [f"{key}={value}" for key, value in metric.items() if key in ("type", "kind", "area")]
    got[(metric["__name__"], labels[0] if labels else "")] = float(result["value"][1])
want = expected(out + "/figures.json")
# A label with an empty value is no label to Prometheus.
want = {(name, "" if label.endswith("=") else label): value for (name, label), value in want.items()}
if show(got) != show(want):
    import difflib
    sys.exit("Prometheus's series differ from the JSON's figures:\n" +
             "\n".join(difflib.unified_diff(show(want), show(got), "json", "prometheus", lineterm="")))
# The families' metadata as the OpenMetrics text gives it.
metadata = {m["metric"]: m for m in api("/api/v1/targets/metadata", match_target='{job="good"}')}
wrong = []
for family, kind, unit in [("fbb_traffic_messages", "counter", ""), ("fbb_traffic_bytes", "counter", "bytes"),
                           ("fbb_traffic_area_bytes", "counter", "bytes"), ("fbb_traffic_kind_messages", "counter", ""),
                           ("fbb_traffic_last_record_timestamp_seconds", "gauge", "seconds")]:
    m = metadata.get(family)
    if m is None or m["type"] != kind or m["unit"] != unit or not m["help"]:
        wrong.append(f"{family}: {m}")
if wrong:
    sys.exit("Prometheus's metadata of the families:\n  " + "\n  ".join(wrong))
# Every query of the Grafana dashboard in docs/ gives figures, once a few
# scrapes stand for its rates.
time.sleep(4)
dashboard = json.load(open("docs/examples/trafficstat-grafana.json", encoding="utf-8"))
queries = [t["expr"] for panel in dashboard["panels"] for t in panel["targets"]]
for expr in queries:
    answer = api("/api/v1/query", query=expr.replace("$__range", "1h"))
    if not answer["result"]:
        sys.exit(f"the dashboard's query {expr!r} gives nothing")
print(f"grafana dashboard: its {len(queries)} queries give figures from node_exporter and the OpenMetrics text")
print(f"prometheus: the OpenMetrics text scraped, {len(got)} series of the JSON's figures, types and units as "
      f"written; the text without # EOF refused ({spoiled['lastError']})")
PY
echo "trafficstat metrics: ok"
