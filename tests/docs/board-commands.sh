#!/bin/sh
# Runs the board commands that the README and the manual pages give, each on
# a fresh board in a temporary directory, and checks that they do what the
# text says:
#  1. The README's marked block, on a board that holds nothing yet: after it
#     the board logs a few messages, and TALLYMAN.EXE and SIZESRV.EXE report
#     the same figures from the one traffic log.
#  2. Every "$ command" in the pages' EXAMPLES, run at the date the example
#     tells (with faketime), in the order of the pages' story: its output is
#     compared byte for byte with the lines shown, each ended by CR LF. So are
#     the usage line and the help screen tallyman(1) shows and the help reply
#     sizesrv(1) shows.
#     Without faketime this part is skipped (exit status 77).
#  3. trafficstat's examples (docs/examples/ and docs/trafficstat.md: the
#     metrics' cron file and systemd service, the page's cron line and
#     service) on a board whose configuration only the companion's
#     settings file names, with the examples' directories moved into the
#     temporary one: each writes the figures of that board. The service
#     gets the settings as systemd's EnvironmentFile= gives them; the cron
#     lines run with cron's bare environment, where trafficstat must read
#     /etc/default/fbb-traffic itself: as root, in a mount namespace of
#     their own that shows the test's settings file there (else skipped).
#   sh tests/docs/board-commands.sh BIN_DIR
set -eu
bin=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
man_dir=$source_dir/docs/man
PATH="$bin:$PATH"
export PATH TZ=UTC
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crlf() { printf '%s\r\n' "$@"; }
cr=$(printf '\r')

# What the board itself provides: its message directory, 194-byte records
# whose 41-byte area field (the @route) starts at offset 21, one record per
# area given; and message files of an exact size in bytes, CR LF lines, the
# first line given.
message_directory() {
  mkdir -p system
  for area; do
    printf '%-21s%-41s%-132s' '' "$area" ''
  done >system/DirMes.SYS
}
message_file() {
  mkdir -p "$(dirname "$1")"
  {
    crlf "$3"
    i=0
    while [ $i -lt $(($2 / 40 + 1)) ]; do
      crlf "Text of the message, line $i of the sample."
      i=$((i + 1))
    done
  } | head -c "$2" >"$1"
}

# The report body, from its first line to the line of hyphens, with every
# blank and CR taken out: the console and the server variant differ only in
# widths and in one blank, so equal figures give equal texts.
report_figures() {
  sed -n '/^Logg file have data/,/^-\{72\}/p' "$1" | tr -d ' \r'
}

# --- 1. The README on a fresh board -----------------------------------------
board=$work/readme-board
mkdir "$board"
cd "$board"
readme_block=$work/readme-commands
awk '/^<!-- tests\/docs\/board-commands.sh/ { marked = 1; next }
     marked && /^```/ { if (inside) { inside = 0; marked = 0 } else inside = 1; next }
     inside { print }' "$source_dir/README.md" >"$readme_block"
[ -s "$readme_block" ] || fail "README.md: no marked block of board commands"
while IFS= read -r command; do
  echo "README: \$ $command"
  sh -c "$command" </dev/null || fail "README command failed: $command"
done <"$readme_block"

message_directory WW AMSAT ALL ''
message_file msg/news 1000 "The news of the week."
message_file msg/part 5120 " go_7+. 001 of 002 PICTURE.ZIP 0005120 1234 7PLUS v2.1"
message_file msg/info 744 " go_info. PICTURE.ZIP"
message_file msg/mail 640 "Hello Bob."
set -- "msg/news B N0SYS ALL 0" "msg/part B N1SAT ALL 1" "msg/info B N4MAP ALL 2" "msg/mail P N2ANN N3BOB 3"
for run; do
  # shellcheck disable=SC2086 # the parameters as the board passes them
  out=$(BYTELOG.EXE $run) || fail "BYTELOG.EXE $run: exit status $?"
  [ -z "$out" ] || fail "BYTELOG.EXE $run wrote: $out"
done
today=$(date +%y%m%d)
[ -f BYTELOG.log ] || fail "the logger wrote no BYTELOG.log: $(ls)"
[ "$(grep -c "^$today" BYTELOG.log)" = 4 ] || fail "BYTELOG.log: $(cat BYTELOG.log)"
cmp -s BYTELOG.log TRAFLOG.LOG || fail "TRAFLOG.LOG is not the logger's log"

TALLYMAN.EXE N7USR 0 0 12 "$today" >tallyman.out || fail "TALLYMAN.EXE: exit status $?"
crlf "SP STAT < N7USR" "$today" "/EX" >SERVER.IN
out=$(SIZESRV.EXE) || fail "SIZESRV.EXE: exit status $?"
[ -z "$out" ] || fail "SIZESRV.EXE wrote: $out"
grep -qxF "Total byte for period is:7504 in 4 message. (1876)$cr" tallyman.out ||
  fail "TALLYMAN.EXE does not report the four messages: $(cat tallyman.out)"
[ -n "$(report_figures tallyman.out)" ] && [ "$(report_figures tallyman.out)" = "$(report_figures STAT.MSG)" ] ||
  fail "TALLYMAN.EXE and SIZESRV.EXE disagree:
$(cat tallyman.out)
$(cat STAT.MSG)"
[ "$failures" -ne 0 ] ||
  echo "README on a fresh board: the logger, TALLYMAN.EXE and SIZESRV.EXE agree on one traffic log"

# The pages give the same board commands as the README, whose lines are tried
# here (ln) and under Wine in CI (mklink), and the same daemon configuration.
readme_windows=$(awk '/^<!-- \.ci\/install-and-windows.sh/ { marked = 1; next }
  marked && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$source_dir/README.md")
for page in "$man_dir"/*.1; do
  sed -e 's/\\-/-/g' "$page" | grep -o 'ln -s [^ "]* [^ "]*' | while IFS= read -r line; do
    grep -qxF "$line" "$readme_block" || echo "$line"
  done | grep . && fail "$(basename "$page"): a link command that is not the README's"
  sed -e 's/\\-/-/g' "$page" | grep -o 'mklink /H [^ "]* [^ "]*' | while IFS= read -r line; do
    [ "$line" = "$readme_windows" ] || echo "$line"
  done | grep . && fail "$(basename "$page"): a mklink command that is not the README's"
  sed -e 's/\\-/-/g' "$page" | grep '^server = ' | while IFS= read -r line; do
    grep -qxF "$line" "$source_dir/README.md" || echo "$line"
  done | grep . && fail "$(basename "$page"): a server line that the README does not give"
done

# --- 3. trafficstat's examples on a board named once -------------------------
named=$work/named-board
mkdir -p "$named/data/stat" "$named/mail" "$named/default" "$named/textfile" "$named/www" "$named/elsewhere"
cp "$board/BYTELOG.log" "$named/data/stat/BYTELOG.log"
printf 'data = %s/data/\nmessages = %s/mail\nimport = %s/mail/mail.in\n' "$named" "$named" "$named" >"$named/fbb.conf"
# The settings file as the package installs it, with the one line a sysop
# adds for a board whose configuration lies elsewhere.
{
  cat "$source_dir/debian/traffic-statistics.fbb-traffic.default"
  echo "FBBCONF=$named/fbb.conf"
} >"$named/default/fbb-traffic"
# Where the examples run: a directory with a log of its own, which a run
# that missed the board would read instead.
printf '\r\n961230NBDECOY 1\r\n' >"$named/elsewhere/BYTELOG.LOG"
examples=$source_dir/docs/examples
# An example's command with its directories moved into the test's.
moved() {
  sed -e "s|/var/lib/prometheus/node-exporter|$named/textfile|g" -e "s|/var/www/html|$named/www|g" \
    -e 's|/usr/bin/trafficstat|trafficstat|g'
}
# A unit's setting, the first of its name.
setting() { sed -n "s/^$1=//p" "$2" | head -n 1; }
# Compares what an example wrote with the same figures of the board named
# by --conf; the file must be 0644 and alone in its directory.
check_written() {
  what=$1 file=$2
  shift 2
  (cd "$named/elsewhere" && trafficstat --conf "$named/fbb.conf" "$@") >"$work/expected-figures"
  if [ ! -f "$file" ]; then
    fail "$what: wrote no $file"
  elif ! cmp -s "$work/expected-figures" "$file"; then
    fail "$what: $file holds other figures than the board's"
    diff "$work/expected-figures" "$file" | head -5 >&2
  elif [ "$(stat -c %a "$file")" != 644 ]; then
    fail "$what: $file is mode $(stat -c %a "$file"), not 644"
  else
    echo "$what: the board's figures in $file"
  fi
  [ "$(ls -A "$(dirname "$file")")" = "$(basename "$file")" ] ||
    fail "$what: more than one file in $(dirname "$file"): $(ls -A "$(dirname "$file")")"
  rm -f "$file"
}

# The metrics' service and the page's service, as systemd starts them: the
# settings file's assignments (EnvironmentFile=), no other environment, the
# page on standard output where StandardOutput=truncate: says.
page_unit=$work/trafficstat-page.service
awk '/^`\/etc\/systemd\/system\/trafficstat-page.service`:/ { found = 1; next }
     found && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$source_dir/docs/trafficstat.md" >"$page_unit"
for unit in "$examples/trafficstat-metrics.service" "$page_unit"; do
  name=$(basename "$unit")
  environment_file=$(setting EnvironmentFile "$unit")
  [ "$environment_file" = -/etc/default/fbb-traffic ] ||
    fail "$name: EnvironmentFile=$environment_file, not the companion's -/etc/default/fbb-traffic"
  command=$(setting ExecStart "$unit" | moved)
  output=$(setting StandardOutput "$unit" | moved)
  echo "$name: ExecStart=$command"
  # shellcheck disable=SC2086 # the unit's command line, split as systemd splits it
  (
    cd "$named/elsewhere"
    eval "$(sed -n 's/^\([A-Z_]*\)=\(.*\)$/\1=\2; export \1/p' "$named/default/fbb-traffic")"
    if [ -n "$output" ]; then
      exec env -i PATH="$PATH" FBBCONF="$FBBCONF" $command >"${output#truncate:}"
    else
      exec env -i PATH="$PATH" FBBCONF="$FBBCONF" $command
    fi
  ) || fail "$name: exit status $?"
  case $name in
  trafficstat-metrics.service)
    check_written "$name" "$named/textfile/fbb_traffic.prom" --jobs 1 --format prometheus --top 20
    ;;
  *) check_written "$name" "$named/www/traffic.html" --last 90 --format html ;;
  esac
done

# The cron lines: the metrics' cron.d file (a user before the command) and
# the page's crontab line, with cron's environment.
metrics_cron=$(awk '!/^#/ && NF { for (i = 1; i <= 6; i++) $i = ""; sub(/^ +/, ""); print }' \
  "$examples/trafficstat-metrics.cron" | moved)
page_cron=$(sed -n 's/^5 \* \* \* \*  //p' "$source_dir/docs/trafficstat.md" | head -n 1 | moved)
if [ -z "$metrics_cron" ] || [ -z "$page_cron" ]; then
  fail "no cron lines in docs/examples/trafficstat-metrics.cron or docs/trafficstat.md"
fi
if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
  run_as_cron() {
    echo "cron: $1"
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    unshare --mount sh -c 'mount --bind "$1" /etc/default && cd "$2" && exec env -i PATH="$3" HOME="$2" SHELL=/bin/sh sh -c "$4"' \
      sh "$named/default" "$named/elsewhere" "$PATH" "$1" || fail "cron: $1: exit status $?"
  }
  run_as_cron "$metrics_cron"
  check_written "trafficstat-metrics.cron" "$named/textfile/fbb_traffic.prom" --jobs 1 --format prometheus --top 20
  run_as_cron "$page_cron"
  check_written "the page's cron line" "$named/www/traffic.html" --last 90 --format html
else
  echo "SKIP: the cron lines need root and a mount namespace of their own, to show a settings file in /etc/default"
fi

# --- 2. The pages' examples --------------------------------------------------
if ! command -v faketime >/dev/null; then
  echo "SKIP: the pages' examples need faketime (apt-get install faketime)"
  [ "$failures" -eq 0 ] || exit 1
  exit 77
fi

# The page's text for Linux (DOS's blocks dropped), and the lines of its
# example blocks, roff escapes undone; "$ " starts a command, the lines after
# it are its output.
linux_page() {
  awk -v platform=linux -f "$source_dir/tests/docs/page-for.awk" "$1"
}
example_lines() {
  linux_page "$1" | sed -n '/^\.SH EXAMPLES/,/^\.SH /p' |
    awk '/^\.(nf|Xb)$/ { inside = 1; print "#block"; next } /^\.(fi|Xe)$/ { inside = 0; next } inside { print }' |
    sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e "s/\\\\(aq/'/g"
}

# Runs each command of a page's first example block at the given time,
# comparing its output with the lines the page shows. SERVER.IN, which the
# board writes, is written from the lines that "cat SERVER.IN" shows.
check_command() {
  [ "$1" != "cat SERVER.IN" ] || cp "$expected" SERVER.IN
  echo "$page(1): \$ $1"
  faketime -f "$when" sh -c "$1" </dev/null >"$work/actual" 2>&1 || fail "$page(1): $1: exit status $?"
  cmp -s "$expected" "$work/actual" || {
    fail "$page(1): $1: output differs from the page"
    diff "$expected" "$work/actual" | cat -A | head -20 >&2
  }
}
run_examples() {
  page=$1 when=$2 expected=$work/$1.expected command=''
  example_lines "$man_dir/$page.1" | awk '/^#block/ { n++; next } n == 1' >"$work/$page.lines"
  while IFS= read -r line; do
    case $line in
    '$ '*)
      [ -z "$command" ] || check_command "$command"
      command=${line#'$ '}
      : >"$expected"
      ;;
    *) crlf "$line" >>"$expected" ;;
    esac
  done <"$work/$page.lines"
  [ -z "$command" ] || check_command "$command"
}

board=$work/story-board
mkdir "$board"
cd "$board"
sh -c "$(cat "$readme_block")"
# Every run's clock stands still at its second (faketime -f with an absolute
# time), so a slow start on a busy machine cannot carry it into the next.
# The story of the pages: one bulletin on 1 June 1996, then on 2 June a
# private message, an acknowledgement, two bulletins to ALL (one a 7PLUS
# information file) and the 7PLUS code part of bytelog(1)'s example.
message_directory WW AMSAT ALL ALL '' ''
message_file msg/news 1000 "The news of the week."
message_file msg/mail 640 "Hello Bob."
message_file msg/ack 210 "Your message was received."
message_file msg/info 744 " go_info. PICTURE.ZIP"
message_file msg/sale 980 "For sale: a 2 m transceiver."
message_file mail/m12345 5120 " go_7+. 001 of 002 PICTURE.ZIP 0005120 1234 7PLUS v2.1"
faketime -f '1996-06-01 09:00:00' BYTELOG.EXE msg/news B N0SYS ALL 0
for run in "msg/mail P N2ANN N3BOB 4" "msg/ack A N3BOB N2ANN 5" "msg/info B N4MAP ALL 2" "msg/sale B N5ABC ALL 3"; do
  # shellcheck disable=SC2086 # the parameters as the board passes them
  faketime -f '1996-06-02 10:00:00' BYTELOG.EXE $run
done
run_examples bytelog '1996-06-02 11:00:00'
run_examples tallyman '1996-06-15 14:03:27'

# The usage line that tallyman(1) shows for its example run.
shown=$(linux_page "$man_dir/tallyman.1" | sed -n '/^Tallyman:/p')
grep -qxF "$shown$cr" PG.LOG || fail "tallyman(1): PG.LOG holds no line \"$shown\": $(cat -A PG.LOG)"

# The help screen: tallyman(1)'s second block.
example_lines "$man_dir/tallyman.1" | awk '/^#block/ { n++; next } n == 2' | sed '1d' |
  while IFS= read -r line; do crlf "$line"; done >"$work/help.expected"
faketime -f '1996-06-15 14:03:27' TALLYMAN.EXE >"$work/help.actual"
cmp -s "$work/help.expected" "$work/help.actual" || {
  fail "tallyman(1): the help screen differs from the page"
  diff "$work/help.expected" "$work/help.actual" | cat -A >&2
}

run_examples sizesrv '1996-06-15 14:03:27'

# The help reply: sizesrv(1)'s second block, for a request whose subject is
# help.
example_lines "$man_dir/sizesrv.1" | awk '/^#block/ { n++; next } n == 2' |
  while IFS= read -r line; do crlf "$line"; done >"$work/reply.expected"
crlf "SP STAT < N7USR" "help" "/EX" >SERVER.IN
before=$(wc -c <STAT.MSG)
faketime -f '1996-06-15 14:03:27' SIZESRV.EXE
tail -c +$((before + 1)) STAT.MSG >"$work/reply.actual"
cmp -s "$work/reply.expected" "$work/reply.actual" || {
  fail "sizesrv(1): the help reply differs from the page"
  diff "$work/reply.expected" "$work/reply.actual" | cat -A >&2
}

if [ "$failures" -ne 0 ]; then
  echo "board commands of the README and the manual pages: $failures failed" >&2
  exit 1
fi
echo "board commands of the README and the manual pages: ok"
