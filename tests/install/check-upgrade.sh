#!/bin/sh
# An upgrade as Debian does it, where no systemd runs: the previous version
# of the package (built from this repository's history: the commit it was
# released from, named below) is installed,
# its service started under the init script on a scratch board, then this
# version is installed over it. The service then runs again as the new
# program (another process, the new version in its log); an upgrade of a
# stopped service leaves it stopped; the purge stops a running one and
# leaves nothing of the package behind. As root, in WORK_DIR.
#   sh tests/install/check-upgrade.sh WORK_DIR NEW_DEB
set -eu
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
new_deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
package=traffic-statistics
script=/etc/init.d/fbb-traffic
pidfile=/run/fbb-traffic.pid
logfile=/var/log/fbb-traffic.log
failures=0
fail() {
  echo "FAIL: upgrade: $*" >&2
  failures=$((failures + 1))
}
if [ -d /run/systemd/system ]; then
  echo "upgrade: systemd runs here, and the init script hands every action to it; not checked"
  exit 0
fi
git() { command git -c safe.directory="$source_dir" -C "$source_dir" "$@"; }
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "upgrade: not a git checkout, no previous version to build; not checked"
  exit 0
fi

# --- The previous version, from history ------------------------------------
new_version=$(dpkg-deb -f "$new_deb" Version)
previous=$(cd "$source_dir" && dpkg-parsechangelog -o 1 -c 1 -S Version)
[ -n "$previous" ] || {
  echo "FAIL: upgrade: debian/changelog names no version before $new_version" >&2
  exit 1
}
# What boards run is the version as it was released, not a commit on the
# way to the next one: the release of each version is named here, by the
# commit it was built from (1.0.0-1: 0e73285). A version not named here is
# taken from the newest commit of the first-parent history that holds it.
released_commit() {
  case "$1" in
  1.0.0-1) echo 0e73285 ;;
  esac
}
commit=
named=$(released_commit "$previous")
if [ -n "$named" ] && git rev-parse --verify -q "$named^{commit}" >/dev/null; then
  commit=$(git rev-parse --short "$named")
else
  for c in $(git rev-list --first-parent --max-count=500 HEAD -- debian/changelog); do
    for candidate in "$c" "$c^"; do
      version=$(git show "$candidate:debian/changelog" 2>/dev/null | dpkg-parsechangelog -l - -S Version 2>/dev/null || true)
      if [ "$version" = "$previous" ]; then
        commit=$(git rev-parse --short "$candidate")
        break 2
      fi
    done
  done
fi
[ -n "$commit" ] || {
  echo "FAIL: upgrade: no commit of this history holds version $previous (a shallow clone?)" >&2
  exit 1
}
held=$(git show "$commit:debian/changelog" | dpkg-parsechangelog -l - -S Version)
[ "$held" = "$previous" ] || {
  echo "FAIL: upgrade: commit $commit holds version $held, not $previous" >&2
  exit 1
}
old=$work/previous
rm -rf "$old"
mkdir -p "$old/src"
git archive "$commit" | tar -xf - -C "$old/src"
(cd "$old/src" && dpkg-buildpackage -us -uc -b >"$old/build.log" 2>&1) || {
  tail -40 "$old/build.log" >&2
  echo "FAIL: upgrade: dpkg-buildpackage of version $previous (commit $commit)" >&2
  exit 1
}
old_deb=$old/${package}_${previous}_$(dpkg --print-architecture).deb
[ -f "$old_deb" ] || {
  echo "FAIL: upgrade: the build of commit $commit made no $(basename "$old_deb")" >&2
  exit 1
}
echo "upgrade: from $previous (commit $commit) to $new_version"

# A container's policy-rc.d forbids invoke-rc.d everything: for these steps
# it lets fbb-traffic through, and is put back at the end.
policy=/usr/sbin/policy-rc.d
if [ -e "$policy" ]; then
  cp -p "$policy" "$work/policy-rc.d.upgrade"
  trap 'cp -p "$work/policy-rc.d.upgrade" "$policy"; rm -f "$work/policy-rc.d.upgrade"' EXIT
  printf '#!/bin/sh\nfor word; do [ "$word" = fbb-traffic ] && exit 0; done\nexec %s "$@"\n' \
    "$work/policy-rc.d.upgrade" >"$policy"
fi
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get $*"
}; }

# --- A board, the previous version's service on it -------------------------
dpkg -s "$package" >/dev/null 2>&1 && apt purge "$package"
board=$work/upgrade-board
rm -rf "$board"
mkdir -p "$board/data"
for i in 0 1 2 3 4 5 6 7 8 9; do mkdir -p "$board/mail/mail$i"; done
printf 'data = %s\nmessages = %s\nimport = %s\nserver = STAT sizesrv Traffic statistics\n' \
  "$board/data" "$board/mail" "$board/mail/mail.in" >"$board/fbb.conf"
# The maintainer scripts hand the environment on to the init script.
FBBCONF=$board/fbb.conf
export FBBCONF
alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
logged() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    grep -qF "$1" "$logfile" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}

apt install "$old_deb"
"$script" start >"$work/upgrade.out" 2>&1 || fail "start of $previous: exit status $?: $(cat "$work/upgrade.out")"
before=$(cat "$pidfile" 2>/dev/null || true)
alive "$before" || fail "the service of $previous does not run (process ID file: '$before')"
logged "fbb-traffic ${previous%-*} watching" || fail "$logfile lacks the start of $previous: $(tail -3 "$logfile")"

# --- The upgrade restarts it as the new program ----------------------------
apt install "$new_deb"
[ "$(dpkg-query -W -f '${Version}' "$package")" = "$new_version" ] || fail "after the upgrade dpkg knows $(dpkg-query -W -f '${Version}' "$package")"
after=$(cat "$pidfile" 2>/dev/null || true)
alive "$before" && fail "the upgrade left the old service (PID $before) running"
if alive "$after" && [ "$after" != "$before" ]; then
  [ "$(readlink "/proc/$after/exe")" = /usr/sbin/fbb-traffic ] ||
    fail "the service after the upgrade runs $(readlink "/proc/$after/exe"), not the new /usr/sbin/fbb-traffic"
else
  fail "no service runs after the upgrade (process ID file: '$after', before it: $before)"
fi
logged "fbb-traffic ${new_version%-*} watching" || fail "$logfile lacks the start of $new_version: $(tail -3 "$logfile")"

# --- An upgrade of a stopped service leaves it stopped ---------------------
"$script" stop >"$work/upgrade.out" 2>&1 || fail "stop: exit status $?: $(cat "$work/upgrade.out")"
apt install --reinstall "$new_deb"
[ -e "$pidfile" ] && fail "reinstalling started the stopped service (PID $(cat "$pidfile"))"

# --- The purge stops a running service --------------------------------------
"$script" start >"$work/upgrade.out" 2>&1 || fail "start: exit status $?: $(cat "$work/upgrade.out")"
running=$(cat "$pidfile" 2>/dev/null || true)
apt purge "$package"
if alive "$running"; then
  fail "the purge left the service (PID $running) running"
  kill "$running" 2>/dev/null || true
fi
dpkg -s "$package" >/dev/null 2>&1 && fail "$package is still known to dpkg after the purge"
for path in "$logfile" "$pidfile" "$script" /etc/default/fbb-traffic /usr/sbin/fbb-traffic; do
  [ -e "$path" ] && fail "the purge left $path"
done

if [ "$failures" -ne 0 ]; then
  echo "upgrade: $failures failed" >&2
  exit 1
fi
echo "upgrade: install $previous, its service started, upgrade to $new_version (the service restarted as the new program), purge: ok"
