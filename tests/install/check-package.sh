#!/bin/sh
# Builds the Debian package of a release build with CPack and checks it: its
# control fields, its file list, and (unpacked) the installed tree as
# check-installed.sh does.
#   sh tests/install/check-package.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
set -- "$build"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || {
  echo "FAIL: cpack made no single .deb in $build" >&2
  exit 1
}
deb=$1
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = traffic-statistics ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.0.0 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = hamradio ] || fail "Section: $(field Section)"
field Description | head -n 1 | grep -q "packet-radio bulletin board" || fail "Description: $(field Description)"

expected='-rwxr-xr-x ./usr/bin/BYTELOG.EXE
-rwxr-xr-x ./usr/bin/SIZESRV.EXE
-rwxr-xr-x ./usr/bin/TALLYMAN.EXE
-rw-r--r-- ./usr/share/man/man1/bytelog.1
-rw-r--r-- ./usr/share/man/man1/sizesrv.1
-rw-r--r-- ./usr/share/man/man1/tallyman.1'
# The board daemon's adapters below usr/lib/*/fbb/ and the companion service
# (hosts/linux) have checks of their own.
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | grep -v ' \./usr/lib/\([^/]*/\)\{0,1\}fbb/' |
  grep -v -e ' \./usr/sbin/fbb-traffic$' -e ' \./usr/lib/systemd/system/fbb-traffic\.service$' \
    -e ' \./usr/share/man/man8/fbb-traffic\.8$' -e ' \./usr/share/traffic-statistics/m_filter$' |
  LC_ALL=C sort -k2)
[ "$actual" = "$expected" ] || fail "package files differ: $(echo "$actual" | tr '\n' ' ')"
dpkg-deb -c "$deb" | awk '{ print $2 }' | grep -qv '^root/root$' && fail "files not owned by root"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
sh "$here/check-installed.sh" "$root/usr" || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
  echo "package $(basename "$deb"): $failures failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): ok"
