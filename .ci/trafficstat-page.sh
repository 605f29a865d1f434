#!/usr/bin/env bash
# CI: trafficstat's HTML page in headless Chromium. The page of a log over
# the turn of the century must open with no console error, hold its charts
# (inline SVG) and load nothing: every load goes to a recording proxy and
# the page's own policy forbids loads. Two spoiled pages, one with an image
# from the network under the policy and one with a style sheet and no
# policy, must each be caught, or the check itself is broken.
#
# Then the layout, measured in the browser at a phone's width (360 px) and a
# desktop's (1280 px), on that page and on pages of large figures, of years,
# of a single day, of days without traffic and of an empty log: every
# <text> of a chart inside its view box, chart text at least 12 px, the page
# no wider than the window, no table cut off in its scroll box, a <title> on
# every bar; and the same with the print rules at the width of an A4 sheet.
# Spoiled pages (a clipped label, a table too wide, a bar without title)
# must each be caught. The page printed to PDF has A4 pages.
# Then a whole site (--site) of that log and of four years: every page
# checked the same way, its links relative and leading to its pages, and a
# second run over the same log rewriting no page.
# Screenshots at both widths are kept in build/trafficstat-page/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/trafficstat-page
rm -rf "$out"
mkdir -p "$out"

need=()
command -v chromium >/dev/null || need+=(chromium)
command -v python3 >/dev/null || need+=(python3)
command -v faketime >/dev/null || need+=(faketime)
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
# Large figures and wide labels: a busiest area of some GB, the widest
# area names, every type and kind letter; and date texts that convert
# without being stamps.
python3 - "$out/BIG.LOG" <<'PY'
import sys
lines = ["Log file for BYTELOG for store total mess space on disk.", "BYTELOG.log", ""]
for n in range(40):
    for kind, kind_type, area, size in [("N", "B", "WWWWWW", 46000000), ("P", "B", "MMMMMM", 2378), ("C", "A", "", 9),
                                        ("I", "T", "", 95127026), ("E", "P", "", 123456789), ("N", "B", "ÄÖÜÄÖÜ", 1)]:
        lines.append("9912%02d" % (n % 28 + 1) + kind + kind_type + area.ljust(6) + str(size))
lines += ["-00001NBALL   10", "$FFFFFNBALL   20"]
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
PY
# Four years of one bulletin a day.
python3 - "$out/YEARS.LOG" <<'PY'
import datetime, sys
lines = ["Log file for BYTELOG for store total mess space on disk.", "BYTELOG.log", ""]
day = datetime.date(1997, 3, 1)
while day <= datetime.date(2001, 2, 28):
    lines.append(day.strftime("%y%m%d") + "NBALL   " + str(1000 + day.toordinal() % 5000))
    day += datetime.timedelta(days=1)
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode())
PY
: >"$out/EMPTY.LOG"
stat=build/dev/bin/trafficstat
$stat --format html "$out/BYTELOG.LOG" >"$out/page.html"
$stat --format html "$out/BIG.LOG" >"$out/big.html"
$stat --format html "$out/YEARS.LOG" >"$out/years.html"
$stat --format html --from 000105 --to 000105 "$out/BYTELOG.LOG" >"$out/day.html"
$stat --format html --from 000301 --to 000331 "$out/BYTELOG.LOG" >"$out/quiet.html"
$stat --format html "$out/EMPTY.LOG" >"$out/empty.html"

# The JSON of the same log, of a period no day begins with, of odd date
# texts and of an empty log, against the schema in docs/.
$stat --format json "$out/BYTELOG.LOG" >"$out/whole.json"
$stat --format json --period 99x "$out/BYTELOG.LOG" >"$out/period.json"
$stat --format json "$out/BIG.LOG" >"$out/big.json"
$stat --format json "$out/EMPTY.LOG" >"$out/empty.json"
# A month: against the month before and a year before, and in progress
# (on a day of it) with its estimate.
$stat --format json --period 0001 "$out/BYTELOG.LOG" >"$out/month.json"
faketime '2000-02-05 12:00:00' $stat --format json --month "$out/BYTELOG.LOG" >"$out/progress.json"
grep -q '"estimate": {' "$out/progress.json" || {
  echo "json: the month in progress has no estimate" >&2
  exit 1
}
python3 - docs/trafficstat.schema.json "$out/whole.json" "$out/period.json" "$out/big.json" "$out/empty.json" \
  "$out/month.json" "$out/progress.json" <<'PY'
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

# Checks one page (of at least $2 charts, by default 5); prints what is
# wrong and fails, or stays silent.
check_page() {
  local page=$1 least=${2:-5} name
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
  # A connection that asked for nothing (an empty line) loaded nothing.
  if grep -Ev "$own|^$" "$out/proxy-requests" >"$out/$name.requests"; then
    echo "$name: loaded from the network:"
    sed 's/^/  /' "$out/$name.requests"
    failed=1
  fi
  local charts
  charts=$(grep -o '<svg' "$out/$name.dom" | wc -l)
  if [ "$charts" -lt "$least" ]; then
    echo "$name: $charts charts, not $least (bytes and messages per day, areas, types, kinds; a year each)"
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

# The layout, measured inside the page: a copy of it that may run the
# measuring script stands in two frames of a phone's and a desktop's width
# (the window itself cannot be made narrower than 500 px), and each frame
# hands what it found to the frame page, whose DOM Chromium prints.
cat >"$out/measure.js" <<'JS'
addEventListener("load", () => {
  const problems = [];
  let smallest = Infinity;
  let bars = 0;
  const said = (element) => JSON.stringify(element.textContent.trim().slice(0, 40));
  const charts = document.querySelectorAll("svg");
  charts.forEach((svg, n) => {
    const box = svg.viewBox.baseVal;
    const scale = svg.getBoundingClientRect().width / box.width;
    for (const text of svg.querySelectorAll("text")) {
      const b = text.getBBox();
      if (b.x < box.x || b.y < box.y || b.x + b.width > box.x + box.width || b.y + b.height > box.y + box.height) {
        problems.push(`chart ${n + 1}: text ${said(text)} spans x ${b.x.toFixed(1)} to ${(b.x + b.width).toFixed(1)}, ` +
                      `y ${b.y.toFixed(1)} to ${(b.y + b.height).toFixed(1)}, outside its view box of ${box.width} x ${box.height}`);
      }
      smallest = Math.min(smallest, parseFloat(getComputedStyle(text).fontSize) * scale);
    }
    for (const bar of svg.querySelectorAll("rect")) {
      ++bars;
      const title = bar.querySelector(":scope > title");
      if (!title || !title.textContent.trim()) problems.push(`chart ${n + 1}: a bar without a title`);
    }
  });
  if (smallest < 12) problems.push(`chart text of ${smallest.toFixed(1)} px, less than 12 px`);
  const page = document.documentElement;
  if (page.scrollWidth > innerWidth) problems.push(`the page is ${page.scrollWidth} px wide in a window of ${innerWidth} px`);
  document.querySelectorAll(".scroll").forEach((box, n) => {
    if (box.scrollWidth > box.clientWidth) problems.push(`table ${n + 1} is ${box.scrollWidth} px wide in ${box.clientWidth} px: cut off`);
  });
  parent.postMessage(JSON.stringify({width: innerWidth, charts: charts.length, bars, smallest, problems}), "*");
});
JS

# Measures one page at both widths; prints what is wrong and fails, or one
# line of figures.
measure_page() {
  local page=$1 name
  name=$(basename "$page" .html)
  python3 - "$page" "$out/measure.js" "$out/$name.measured.html" "$out/$name.frames.html" <<'PY'
import sys
page, script, measured, frames = sys.argv[1:]
html = open(page, encoding="utf-8").read()
policy = "default-src 'none';"
assert policy in html and "</body>" in html
html = html.replace(policy, policy + " script-src 'unsafe-inline';", 1)
html = html.replace("</body>", "<script>" + open(script).read() + "</script>\n</body>", 1)
open(measured, "w", encoding="utf-8").write(html)
# The print rules as the page's own, in a frame as wide as an A4 sheet
# within its margins (180 mm, 680 px).
assert "@media print{" in html
printed = measured.replace(".measured.html", ".printed.html")
open(printed, "w", encoding="utf-8").write(html.replace("@media print{", "@media all{", 1))
name = measured.rsplit("/", 1)[-1]
print_name = printed.rsplit("/", 1)[-1]
open(frames, "w").write(f"""<!DOCTYPE html><html><head><meta charset="utf-8"><style>body{{margin:0}}iframe{{border:0;display:block}}</style></head><body>
<iframe src="{name}" width="360" height="2400"></iframe><iframe src="{name}" width="1280" height="2400"></iframe>
<iframe src="{print_name}" width="680" height="2400"></iframe>
<script>addEventListener("message", e => {{ const p = document.createElement("pre"); p.className = "measured"; p.textContent = e.data; document.body.append(p); }});</script>
</body></html>""")
PY
  chrome --virtual-time-budget=10000 --window-size=1280,2400 --dump-dom "file://$out/$name.frames.html" \
    >"$out/$name.frames.dom" 2>/dev/null || {
    echo "$name: chromium failed"
    return 1
  }
  python3 - "$name" "$out/$name.frames.dom" <<'PY'
import html, json, re, sys
name, dom = sys.argv[1], open(sys.argv[2], encoding="utf-8").read()
found = {}
for text in re.findall(r'<pre class="measured">(.*?)</pre>', dom, re.S):
    result = json.loads(html.unescape(text))
    found[result["width"]] = result
failed = False
figures = []
for width in (360, 1280, 680):
    result = found.get(width)
    if result is None:
        print(f"{name}: no measurement at {width} px")
        failed = True
        continue
    where = "printed on A4" if width == 680 else f"at {width} px"
    for problem in result["problems"]:
        print(f"{name} {where}: {problem}")
        failed = True
    figures.append(f"{where}: {result['charts']} charts, {result['bars']} bars, text from {result['smallest']:.1f} px"
                   if result["charts"] else f"{width} px: no chart")
if failed:
    sys.exit(1)
print(f"{name}: " + "; ".join(figures))
PY
}

measured=0
for page in page big years day quiet empty; do
  measure_page "$out/$page.html" || measured=1
done
[ $measured = 0 ] || exit 1

# The measuring must catch a label beyond the chart's edge, a table wider
# than a phone and a bar without its title.
python3 - "$out" <<'PY'
import re, sys
out = sys.argv[1]
page = open(out + "/page.html", encoding="utf-8").read()
spoiled = {
    "spoiled-label": page.replace('<text x="358"', '<text x="420"', 1),
    "spoiled-table": page.replace("<td>WW</td>", "<td>" + "W" * 60 + "</td>", 1),
    "spoiled-title": re.sub(r"<title>[^<]*</title></rect>", "</rect>", page, count=1),
}
for name, text in spoiled.items():
    assert text != page, name
    open(f"{out}/{name}.html", "w", encoding="utf-8").write(text)
PY
for spoiled in spoiled-label spoiled-table spoiled-title; do
  if measure_page "$out/$spoiled.html" >"$out/$spoiled.verdict"; then
    echo "$spoiled: the measuring let a spoiled page pass" >&2
    exit 1
  fi
  echo "$spoiled: caught ($(head -n 1 "$out/$spoiled.verdict"))"
done

# The site of the ten weeks (three months) and of the four years, on the
# day the ten weeks end: every page opens with nothing loaded, holds its
# charts, keeps the layout rules at both widths and on A4, and links only
# to pages of its folder; a second run rewrites no page.
for site in BYTELOG YEARS; do
  dir="$out/site-$site"
  faketime '2000-02-08 12:00:00' $stat --site "$dir" "$out/$site.LOG"
  python3 - "$dir" <<'PY' || exit 1
import os, re, sys
folder = sys.argv[1]
pages = sorted(os.listdir(folder))
bad = [name for name in pages if not re.fullmatch(r"index\.html|[0-9]{4}-[0-9]{2}\.html", name)]
if bad:
    sys.exit(f"{folder}: unexpected files {bad}")
for name in pages:
    text = open(os.path.join(folder, name), encoding="utf-8").read()
    for link in re.findall(r'href="([^"]*)"', text):
        if ":" in link or link.startswith("/") or link not in pages:
            sys.exit(f"{name}: link {link!r} leads out of the site")
print(f"{os.path.basename(folder)}: {len(pages)} pages, every link relative and inside the site")
PY
  find "$dir" -name '*.html' -printf '%p %T@\n' | sort >"$out/$site.mtimes"
  sleep 1
  faketime '2000-02-08 12:00:00' $stat --site "$dir" "$out/$site.LOG"
  find "$dir" -name '*.html' -printf '%p %T@\n' | sort | cmp -s - "$out/$site.mtimes" || {
    echo "site-$site: a second run over the same log rewrote pages" >&2
    exit 1
  }
  checked=0
  for page in "$dir"/*.html; do
    least=5
    [ "$(basename "$page")" = index.html ] && least=1
    # A page per month: copies under names of their own for the measuring.
    copy="$out/site-$site-$(basename "$page")"
    cp "$page" "$copy"
    check_page "$copy" "$least" || exit 1
    measure_page "$copy" >"$out/site-$site-$(basename "$page" .html).verdict" || {
      cat "$out/site-$site-$(basename "$page" .html).verdict"
      exit 1
    }
    checked=$((checked + 1))
  done
  echo "site-$site: $checked pages: no console message, nothing loaded, layout kept at 360 and 1280 px and on A4"
done

# Printed, the page takes A4 sheets (its layout on them is measured above).
chrome --no-pdf-header-footer --print-to-pdf="$out/page.pdf" "file://$out/page.html" 2>/dev/null
python3 - "$out/page.pdf" <<'PY'
import re, sys
pdf = open(sys.argv[1], "rb").read()
boxes = [tuple(round(float(v)) for v in box) for box in re.findall(rb"/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]", pdf)]
if not boxes or any(box != (595, 842) for box in boxes):
    sys.exit(f"print: pages of {sorted(set(boxes))} points, not A4 (595 x 842)")
print(f"print: {len(boxes)} A4 pages")
PY

shots=()
for page in page day quiet big years; do
  for width in 360 1280; do
    chrome --screenshot="$out/$page-$width.png" --window-size=$width,2400 "file://$out/$page.html" 2>/dev/null
    [ -s "$out/$page-$width.png" ] || {
      echo "no screenshot of $page at $width px" >&2
      exit 1
    }
    shots+=("$page-$width.png")
  done
done
# The dark scheme of a browser set to it.
chrome --blink-settings=preferredColorScheme=0 --screenshot="$out/page-dark-1280.png" --window-size=1280,2400 \
  "file://$out/page.html" 2>/dev/null
[ -s "$out/page-dark-1280.png" ] || {
  echo "no screenshot in the dark scheme" >&2
  exit 1
}
shots+=(page-dark-1280.png)
for page in index 2000-01; do
  for width in 360 1280; do
    chrome --screenshot="$out/site-$page-$width.png" --window-size=$width,2400 "file://$out/site-BYTELOG/$page.html" \
      2>/dev/null
    [ -s "$out/site-$page-$width.png" ] || {
      echo "no screenshot of the site's $page at $width px" >&2
      exit 1
    }
    shots+=("site-$page-$width.png")
  done
done
echo "trafficstat page: ok (screenshots in build/trafficstat-page/: ${shots[*]})"
