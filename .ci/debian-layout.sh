#!/usr/bin/env bash
# CI: the Debian package on Debian's own board layout. Installs the board
# daemon (apt-get install fbb) where it is missing, builds the package with
# dpkg-buildpackage in a copy of the tree under build/, saves the daemon's
# /var/lib/ax25/fbb and /etc/ax25/fbb, then runs tests/host/debian_layout_test.py
# (the package installed, fbb.conf as README.Debian says, xfbbd on 127.0.0.1,
# the service under the init script, a message logged, a STAT request
# answered, everything stopped and purged) and puts both directories back
# as they were, whatever happened. As root, where no systemd runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

echo "== Debian's own board layout (/var/lib/ax25/fbb, /etc/ax25/fbb, the init script)"
if [ "$(id -u)" != 0 ] || [ -d /run/systemd/system ]; then
  echo "debian layout: needs root and no systemd (it runs the init script and writes /var/lib/ax25/fbb); not run"
  exit 0
fi
need=()
[ -x /usr/sbin/xfbbd ] && [ -x /usr/sbin/xfbbC ] && [ -x /usr/sbin/fbbgetconf ] || need+=(fbb)
command -v python3 >/dev/null || need+=(python3)
command -v dpkg-buildpackage >/dev/null || need+=(dpkg-dev)
command -v dh >/dev/null || need+=(debhelper)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi
if dpkg -s traffic-statistics >/dev/null 2>&1; then
  echo "debian layout: traffic-statistics is installed here already; this step installs and purges its own" >&2
  exit 1
fi

work=$root/build/debian-layout
rm -rf "$work"
mkdir -p "$work/src"
if git -c safe.directory="$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -c safe.directory="$root" ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - -- |
    tar -xf - -C "$work/src"
else
  tar -cf - --exclude=./build . | tar -xf - -C "$work/src"
fi
(cd "$work/src" && dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
  tail -40 "$work/build.log" >&2
  echo "debian layout: dpkg-buildpackage failed" >&2
  exit 1
}
deb=$(ls "$work"/traffic-statistics_*.deb)

# The daemon's directories as they are now, put back at the end.
saved=$work/saved.tar
tar -C / -cpf "$saved" var/lib/ax25/fbb etc/ax25/fbb
restore() {
  rm -rf /var/lib/ax25/fbb /etc/ax25/fbb
  tar -C / -xpf "$saved"
}
trap restore EXIT
python3 tests/host/debian_layout_test.py --deb "$deb" --work "$work/board"
