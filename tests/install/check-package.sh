#!/bin/sh
# Builds the Debian package as a packager would (dpkg-buildpackage in a copy
# of the source tree under WORK_DIR, so the tree itself stays as it is) and
# checks it: its control fields, lintian (errors and warnings fail; every
# override carries its reason), that it holds exactly what `cmake --install`
# installs, that an upgrade restarts a running service under either init
# and that the unit reads the init script's settings; and, as root, that it
# installs with apt-get, that each program runs from /usr/bin on a copy of
# the sample board, that a purge leaves nothing behind, and that an upgrade
# from the previous version restarts the service (check-upgrade.sh).
#   sh tests/install/check-package.sh WORK_DIR
set -eu
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
here=$source_dir/tests/install
mkdir -p "$1"
work=$(cd "$1" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
package=traffic-statistics

# --- The build, in a copy of the tracked tree ----------------------------
rm -rf "$work/src" "$work"/*.deb "$work"/*.ddeb "$work"/*.changes "$work"/*.buildinfo
mkdir "$work/src"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --) |
    tar -xf - -C "$work/src"
else
  (cd "$source_dir" && tar -cf - --exclude=./build .) | tar -xf - -C "$work/src"
fi
# With Debian's build flags (hardening, _FORTIFY_SOURCE) and the project's
# warnings as errors: a warning of the compiler fails the build.
(cd "$work/src" && TRAFFIC_WARNINGS_AS_ERRORS=ON dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
  grep -E -A8 ': (warning|error):' "$work/build.log" | head -60 >&2 || true
  tail -40 "$work/build.log" >&2
  echo "FAIL: dpkg-buildpackage -us -uc -b" >&2
  exit 1
}
grep -q -e '-DTRAFFIC_WARNINGS_AS_ERRORS=ON' "$work/build.log" || fail "the package was built without warnings as errors"
grep -E ': warning:' "$work/build.log" >&2 && fail "the package build warns"
project_version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
version=$(cd "$work/src" && dpkg-parsechangelog -S Version)
case $version in
"$project_version"-[0-9]*) ;;
*) fail "debian/changelog's version $version is not the project's $project_version with a Debian revision" ;;
esac
deb=$work/${package}_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || {
  echo "FAIL: dpkg-buildpackage made no $(basename "$deb"): $(ls "$work")" >&2
  exit 1
}
echo "package: $(basename "$deb")"

# --- Control fields ----------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package: $(field Package)"
[ "$(field Section)" = hamradio ] || fail "Section: $(field Section)"
field Maintainer | grep -q '^[^<]* <[^@>]*@[^>]*>$' || fail "Maintainer without an address: $(field Maintainer)"
field Depends | grep -q 'libc6' || fail "Depends lacks the C library: $(field Depends)"
[ "$(field Suggests)" = fbb ] || fail "Suggests: $(field Suggests)"
[ "$(field Enhances)" = fbb ] || fail "Enhances: $(field Enhances)"
field Description | head -n 1 | grep -q "packet-radio bulletin board" || fail "Description: $(field Description)"

# --- lintian -----------------------------------------------------------------
for overrides in "$work"/src/debian/*lintian-overrides; do
  [ -f "$overrides" ] || continue
  awk -v file="$(basename "$overrides")" '
    /^#/ { reason = 1; next }
    /^[[:space:]]*$/ { reason = 0; next }
    !reason { print file ": override without a # reason before it: " $0; bad = 1 }
    { reason = 0 }
    END { exit bad }' "$overrides" >&2 || fail "lintian overrides without a reason"
done
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian --fail-on error,warning"
}
grep -v 'running with root privileges' "$work/lintian.log" || true
grep -E '^[EW]: .*(unused|mismatched)-override' "$work/lintian.log" >&2 && fail "lintian overrides that match nothing"

# --- The package holds what cmake --install installs -------------------------
# debhelper gzips the manual pages and moves service units to /lib/systemd;
# it adds /usr/share/doc/<package>, the lintian overrides, and the init
# script with its settings from debian/. What cmake --install puts in the
# documentation directory (trafficstat's guide and schema) is checked by name
# below.
stage=$work/stage
rm -rf "$stage"
DESTDIR=$stage cmake --install "$(ls -d "$work"/src/obj-*)" >/dev/null
installed=$(cd "$stage" && find . ! -type d | sed -e 's|^\.||' -e 's|^/usr/lib/systemd/|/lib/systemd/|' \
  -e 's|^\(/usr/share/man/.*\.[1-8]\)$|\1.gz|' | grep -v "^/usr/share/doc/$package/" | LC_ALL=C sort)
dpkg-deb -c "$deb" >"$work/contents"
packaged=$(awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sed 's|^\.||' |
  grep -v -e "^/usr/share/doc/$package/" -e "^/usr/share/lintian/overrides/$package\$" \
    -e '^/etc/init\.d/fbb-traffic$' -e '^/etc/default/fbb-traffic$' | LC_ALL=C sort)
[ -n "$installed" ] && [ "$installed" = "$packaged" ] || {
  fail "the package does not hold what cmake --install installs"
  echo "$installed" >"$work/installed.list"
  echo "$packaged" >"$work/packaged.list"
  diff "$work/installed.list" "$work/packaged.list" >&2 || true
}
grep -q '^-rwxr-xr-x .* \./etc/init\.d/fbb-traffic$' "$work/contents" || fail "no executable /etc/init.d/fbb-traffic"
grep -q ' \./etc/default/fbb-traffic$' "$work/contents" || fail "no /etc/default/fbb-traffic"
# README.Debian, past 4 KiB, is compressed as debhelper does.
for doc in copyright changelog.Debian.gz README.Debian trafficstat.md trafficstat.schema.json; do
  grep -q -E " \./usr/share/doc/$package/$doc(\.gz)?\$" "$work/contents" || fail "no /usr/share/doc/$package/$doc"
done
# trafficstat's metrics examples: the timer, its service, the cron line and
# the Grafana dashboard.
for doc in trafficstat-metrics.service trafficstat-metrics.timer trafficstat-metrics.cron trafficstat-grafana.json; do
  grep -q -E " \./usr/share/doc/$package/examples/$doc(\.gz)?\$" "$work/contents" ||
    fail "no /usr/share/doc/$package/examples/$doc"
done
awk '{ print $2 }' "$work/contents" | grep -qv '^root/root$' && fail "files not owned by root"
for program in BYTELOG.EXE TALLYMAN.EXE SIZESRV.EXE; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/bin/$program" >"$work/program"
  readelf -d "$work/program" | grep -q 'NEEDED.*libc\.so' || fail "$program does not use the shared C library"
  readelf -d "$work/program" | grep -q 'NEEDED.*libstdc++' && fail "$program needs libstdc++ at run time"
done

# --- The service across upgrades, and its one place of settings -------------
# Under systemd the generated part of the postinst restarts a unit that
# runs; without systemd, our own part restarts it through the init script.
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./postinst >"$work/postinst"
grep -q "deb-systemd-invoke try-restart 'fbb-traffic.service'" "$work/postinst" ||
  fail "the postinst does not restart the unit after an upgrade under systemd"
grep -q 'invoke-rc.d fbb-traffic try-restart' "$work/postinst" ||
  fail "the postinst does not restart the service after an upgrade under the init script"
# The unit reads /etc/default/fbb-traffic, as the init script does, and
# that file holds nothing systemd could not read (no shell, only NAME=value).
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./lib/systemd/system/fbb-traffic.service >"$work/unit"
grep -qx 'EnvironmentFile=-/etc/default/fbb-traffic' "$work/unit" || fail "the unit does not read /etc/default/fbb-traffic"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./etc/default/fbb-traffic >"$work/default"
grep -v -e '^#' -e '^[[:space:]]*$' -e '^[A-Z][A-Z_]*=[^$`"'"'"' ]*$' "$work/default" >&2 &&
  fail "/etc/default/fbb-traffic holds lines that are not NAME=value for systemd"
grep -q '^#FBBCONF=' "$work/default" || fail "/etc/default/fbb-traffic does not show FBBCONF"

# --- Install, run, purge (as root) -------------------------------------------
if [ "$(id -u)" != 0 ]; then
  echo "not root: the package is not installed here (CI installs it)"
else
  dpkg -s "$package" >/dev/null 2>&1 && apt-get purge -y -q "$package" >/dev/null
  # Directories that exist before, and stay after the purge.
  dirs_before=$work/dirs-before
  awk '$1 ~ /^d/ { print $6 }' "$work/contents" | sed -e 's|^\.||' -e 's|/$||' | grep . |
    while IFS= read -r dir; do if [ -d "$dir" ]; then echo "$dir"; fi; done >"$dirs_before"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "apt-get install $(basename "$deb")"
  }
  dpkg -L "$package" | grep -vx '/\.' >"$work/files.list"
  sh "$here/check-installed.sh" /usr "$work/files.list" || fail "the installed package"
  sh "$source_dir/tests/docs/board-commands.sh" /usr/bin || fail "the docs' board commands with the installed programs"
  # Every other program of the package answers --version.
  for program in $(grep -E '^/usr/s?bin/' "$work/files.list"); do
    [ -f "$program" ] || continue
    case ${program##*/} in BYTELOG.EXE | TALLYMAN.EXE | SIZESRV.EXE) continue ;; esac
    "$program" --version >/dev/null || fail "$program --version: exit status $?"
  done
  # The service unit is installed, not enabled; a sysop enables it, and the
  # purge takes that back too.
  for unit in $(grep '^/lib/systemd/system/.*\.service$' "$work/files.list"); do
    name=${unit##*/}
    [ "$(systemctl is-enabled "$name" 2>/dev/null || true)" = disabled ] ||
      fail "$name is $(systemctl is-enabled "$name" 2>&1 || true) after the install, not disabled"
    systemctl enable "$name" >/dev/null 2>&1 || fail "systemctl enable $name"
  done
  # Without systemd the init script runs the service; the purge stops one
  # left running through invoke-rc.d. A container's policy-rc.d forbids
  # invoke-rc.d everything: for this purge it lets fbb-traffic through.
  rm -f "$work/init-left.pid"
  sh "$here/check-init-script.sh" "$work" leave-running || fail "the init script"
  policy=/usr/sbin/policy-rc.d
  if [ -e "$policy" ] && [ -s "$work/init-left.pid" ]; then
    cp -p "$policy" "$work/policy-rc.d.saved"
    trap 'cp -p "$work/policy-rc.d.saved" "$policy"' EXIT
    printf '#!/bin/sh\nfor word; do [ "$word" = fbb-traffic ] && exit 0; done\nexec %s "$@"\n' \
      "$work/policy-rc.d.saved" >"$policy"
  fi
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "apt-get purge $package"
  }
  if [ -e "$work/policy-rc.d.saved" ]; then
    cp -p "$work/policy-rc.d.saved" "$policy"
    rm -f "$work/policy-rc.d.saved"
    trap - EXIT
  fi
  if [ -s "$work/init-left.pid" ] && kill -0 "$(cat "$work/init-left.pid")" 2>/dev/null; then
    fail "the purge left the service (PID $(cat "$work/init-left.pid")) running"
    kill "$(cat "$work/init-left.pid")" 2>/dev/null || true
  fi
  for path in /var/log/fbb-traffic.log /run/fbb-traffic.pid; do
    [ -e "$path" ] && fail "the purge left $path"
  done
  dpkg -s "$package" >/dev/null 2>&1 && fail "$package is still known to dpkg after the purge"
  left=$(while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    grep -qxF "$path" "$dirs_before" && continue
    echo "$path"
  done <"$work/files.list")
  [ -z "$left" ] || fail "left behind after the purge: $left"
  left=$(ls -d /etc/systemd/system/*/fbb-traffic* /var/lib/systemd/deb-systemd-helper-enabled/fbb-traffic* \
    /var/lib/systemd/deb-systemd-helper-enabled/*/fbb-traffic* 2>/dev/null || true)
  [ -z "$left" ] || fail "service state left behind after the purge: $left"
  echo "apt-get install, the programs from /usr/bin, apt-get purge: ok"
  sh "$here/check-upgrade.sh" "$work" "$deb" || fail "the upgrade from the previous version"
fi

if [ "$failures" -ne 0 ]; then
  echo "package $(basename "$deb"): $failures failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): ok"
