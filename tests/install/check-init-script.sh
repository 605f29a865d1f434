#!/bin/sh
# The installed package's init script where no systemd runs, on a scratch
# board under WORK_DIR: `start` runs the service as the unit does (the user
# of /etc/default/fbb-traffic, umask 0027, FBBCONF from the environment) with
# its messages, each line dated, in /var/log/fbb-traffic.log; `status` tells
# it runs; a second `start` starts no second one and says it is already
# running; `stop` ends it; a start right after a kill -9 starts it again;
# `status` tells that a service that ended, or that waits to be reaped (a
# zombie), runs no more; a configuration problem fails `start` and says why. With `leave-running`, the service is started
# once more at the end and left running (for the purge to stop).
#   sh tests/install/check-init-script.sh WORK_DIR [leave-running]
set -eu
work=$(cd "$1" && pwd)
script=/etc/init.d/fbb-traffic
pidfile=/run/fbb-traffic.pid
logfile=/var/log/fbb-traffic.log
failures=0
fail() {
  echo "FAIL: init script: $*" >&2
  failures=$((failures + 1))
}
if [ -d /run/systemd/system ]; then
  echo "init script: systemd runs here, and the init script hands every action to it; not checked"
  exit 0
fi
[ -x "$script" ] || {
  echo "FAIL: $script is missing or not executable" >&2
  exit 1
}

board=$work/init-board
rm -rf "$board"
mkdir -p "$board/data"
for i in 0 1 2 3 4 5 6 7 8 9; do mkdir -p "$board/mail/mail$i"; done
printf 'data = %s\nmessages = %s\nimport = %s\nserver = STAT sizesrv Traffic statistics\n' \
  "$board/data" "$board/mail" "$board/mail/mail.in" >"$board/fbb.conf"
FBBCONF=$board/fbb.conf
export FBBCONF

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }
# The services running with the configuration $1 (others may run on this
# machine, for other boards).
services() {
  for p in $(pgrep -x fbb-traffic || true); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "FBBCONF=$1" && echo "$p"
  done
  return 0
}
logged() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    grep -qF "$1" "$logfile" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}

"$script" start >"$work/init.out" 2>&1 || fail "start: exit status $?: $(cat "$work/init.out")"
pid=$(cat "$pidfile" 2>/dev/null || true)
if alive "$pid"; then
  [ "$(cat "/proc/$pid/comm")" = fbb-traffic ] || fail "$pidfile names $(cat "/proc/$pid/comm"), not fbb-traffic"
  [ "$(ps -o user= -p "$pid")" = root ] || fail "runs as $(ps -o user= -p "$pid"), not root"
  grep -q '^Umask:[[:space:]]*0027$' "/proc/$pid/status" || fail "umask $(grep Umask "/proc/$pid/status")"
  tr '\0' '\n' <"/proc/$pid/environ" | grep -qx "FBBCONF=$FBBCONF" || fail "the service lacks FBBCONF"
else
  fail "start: no service running (process ID file: '$pid')"
fi
logged "fbb-traffic 1.1.0 watching $board/data/dirmes.sys" || fail "$logfile lacks the service's start: $(tail -3 "$logfile")"
# No journal dates the lines here: each starts with its own date.
date='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9][+-][0-9]\{4\} '
grep -q "^${date}fbb-traffic 1.1.0 watching $board/data/dirmes.sys\$" "$logfile" ||
  fail "$logfile: the service's start is not dated: $(grep watching "$logfile" | tail -1)"
"$script" status >"$work/init.out" 2>&1 || fail "status while it runs: exit status $?"
"$script" start >"$work/init.out" 2>&1 || fail "a second start: exit status $?"
grep -q "fbb-traffic already running" "$work/init.out" || fail "a second start says: $(cat "$work/init.out")"
[ "$(cat "$pidfile" 2>/dev/null)" = "$pid" ] || fail "a second start changed the process ID file"
[ "$(services "$FBBCONF")" = "$pid" ] || fail "a second start: services $(services "$FBBCONF" | tr '\n' ' ')run"

# A kill -9 leaves the process ID file naming a process that is dying or
# gone: status says it runs no more, and a start right after it starts the
# service again (a process that runs, not only a file).
for when in "right after the kill" "once it is gone"; do
  kill -9 "$pid"
  if [ "$when" = "once it is gone" ]; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      [ "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$pid/status" 2>/dev/null)" = Z ] && break
      [ -d "/proc/$pid" ] || break
      sleep 0.2
    done
    status=0
    "$script" status >"$work/init.out" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "status after a kill -9: exit status $status, not 1 (ended, its file remains): $(cat "$work/init.out")"
  fi
  "$script" start >"$work/init.out" 2>&1 || fail "start $when: exit status $?: $(cat "$work/init.out")"
  grep -q "already running" "$work/init.out" && fail "start $when says: $(cat "$work/init.out")"
  new=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$new" ] && [ "$new" != "$pid" ] && alive "$new" &&
    [ "$(cat "/proc/$new/comm" 2>/dev/null)" = fbb-traffic ] &&
    ! grep -q '^State:[[:space:]]*Z' "/proc/$new/status" 2>/dev/null; then
    pid=$new
  else
    fail "start $when: no new service runs (process ID file: '$new', the killed one $pid)"
  fi
  [ "$(services "$FBBCONF")" = "$pid" ] || fail "start $when: services $(services "$FBBCONF" | tr '\n' ' ')run"
  "$script" status >"$work/init.out" 2>&1 || fail "status after the start $when: exit status $?"
done

# A process ID file naming a zombie of the service's name (one that ended
# and that its parent has not reaped): status says it runs no more.
"$script" stop >"$work/init.out" 2>&1 || fail "stop: exit status $?: $(cat "$work/init.out")"
cp /bin/true "$work/fbb-traffic"
python3 -c 'import os, subprocess, sys, time
child = subprocess.Popen([sys.argv[1]])
open(sys.argv[2], "w").write("%d\n" % child.pid)
time.sleep(30)' "$work/fbb-traffic" "$pidfile" &
parent=$!
zombie=
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  zombie=$(cat "$pidfile" 2>/dev/null || true)
  [ -n "$zombie" ] && [ "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$zombie/status" 2>/dev/null)" = Z ] && break
  sleep 0.1
done
status=0
"$script" status >"$work/init.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "status with a zombie $zombie: exit status $status, not 1: $(cat "$work/init.out")"
"$script" start >"$work/init.out" 2>&1 || fail "start beside a zombie: exit status $?: $(cat "$work/init.out")"
pid=$(cat "$pidfile" 2>/dev/null || true)
alive "$pid" && [ "$pid" != "$zombie" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fbb-traffic ] ||
  fail "start beside a zombie: no service runs (process ID file: '$pid')"
kill "$parent" 2>/dev/null || true
wait "$parent" 2>/dev/null || true
rm -f "$work/fbb-traffic"

"$script" stop >"$work/init.out" 2>&1 || fail "stop: exit status $?: $(cat "$work/init.out")"
alive "$pid" && fail "stop: the service (PID $pid) still runs"
[ -e "$pidfile" ] && fail "stop left $pidfile"
logged "fbb-traffic stopped" || fail "$logfile lacks the service's end"
status=0
"$script" status >"$work/init.out" 2>&1 || status=$?
[ "$status" = 3 ] || fail "status after stop: exit status $status, not 3 (not running)"

# The service ends at once on a configuration problem: start fails and says why.
status=0
FBBCONF=$board/missing.conf "$script" start >"$work/init.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "start without a configuration: exit status $status"
grep -qF "$board/missing.conf" "$work/init.out" || fail "start without a configuration says: $(cat "$work/init.out")"
[ -z "$(services "$board/missing.conf")" ] || fail "a service runs without its configuration"
rm -f "$pidfile"

if [ "${2:-}" = leave-running ]; then
  "$script" start >"$work/init.out" 2>&1 || fail "start, to be left running: exit status $?"
  cat "$pidfile" >"$work/init-left.pid" 2>/dev/null || true
fi

if [ "$failures" -ne 0 ]; then
  echo "init script: $failures failed" >&2
  exit 1
fi
echo "init script: started, status, stopped without systemd: ok"
