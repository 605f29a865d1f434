#!/bin/sh
# The installed package's init script where no systemd runs, on a scratch
# board under WORK_DIR: `start` runs the service as the unit does (the user
# of /etc/default/fbb-traffic, umask 0027, FBBCONF from the environment) with
# its messages in /var/log/fbb-traffic.log; `status` tells it runs; a second
# `start` starts no second one; `stop` ends it; a configuration problem
# fails `start` and says why. With `leave-running`, the service is started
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
"$script" status >"$work/init.out" 2>&1 || fail "status while it runs: exit status $?"
"$script" start >"$work/init.out" 2>&1 || fail "a second start: exit status $?"
[ "$(cat "$pidfile" 2>/dev/null)" = "$pid" ] || fail "a second start changed the process ID file"
[ "$(services "$FBBCONF")" = "$pid" ] || fail "a second start: services $(services "$FBBCONF" | tr '\n' ' ')run"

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
