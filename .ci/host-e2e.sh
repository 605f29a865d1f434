#!/usr/bin/env bash
# CI: the suite on the Linux board daemon (Debian's fbb, xfbbd), end to end:
# build, install the programs, the companion service fbb-traffic and the
# adapters with cmake --install into a scratch prefix, then a scratch board
# on 127.0.0.1 that telnet users drive (tests/host/e2e_test.py). Installs
# what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -x /usr/sbin/xfbbd ] && [ -x /usr/sbin/xfbbC ] && [ -x /usr/sbin/fbbgetconf ] || need+=(fbb)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

echo "== Board daemon end to end (xfbbd on 127.0.0.1, fbb-traffic and the adapters from cmake --install)"
build=build/host
log=$(mktemp)
if ! { cmake --preset release -B "$build" && cmake --build "$build" &&
  rm -rf "$build/prefix" && cmake --install "$build" --prefix "$PWD/$build/prefix"; } >"$log" 2>&1; then
  cat "$log"
  rm -f "$log"
  exit 1
fi
rm -f "$log"
# The scratch board lies in a short temporary folder: xfbbd keeps some of
# its paths in fixed buffers and aborts ("buffer overflow detected") on a
# board whose path is much longer than 36 characters.
python3 tests/host/e2e_test.py --prefix "$build/prefix"
