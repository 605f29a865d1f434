#!/usr/bin/env bash
# CI: the DOS programs. Cross-built with the system's g++ (g++-multilib) by
# the dos preset, each checked to be a DOS program of one segment; the DOS
# zip, its names and texts as DOS shows them (tests/dos/check_texts.py: 8.3
# names, CR LF, at most 79 columns, code page 437, nothing of Unix); then
# the DOS table
# (tests/dos/dos_table.py): the programs run under dosbox and the Linux build
# side by side, compared byte for byte. Run by .ci/run after the tests, so
# build/dev holds the Linux programs.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
# Without the 32-bit C library headers no standard header compiles at -m16.
[ -f /usr/include/x86_64-linux-gnu/gnu/stubs-32.h ] || need+=(g++-multilib)
command -v dosbox >/dev/null || need+=(dosbox)
command -v groff >/dev/null || need+=(groff-base)
command -v unzip >/dev/null || need+=(unzip)
command -v faketime >/dev/null || need+=(faketime)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

echo "== DOS programs (cmake --workflow --preset dos)"
mkdir -p build
rm -rf build/dos/package build/dos/*.zip build/dos/*.ZIP
cmake --workflow --preset dos >build/dos-build.log 2>&1 || {
  cat build/dos-build.log
  exit 1
}
for program in BYTELOG TALLYMAN SIZESRV; do
  exe=build/dos/bin/$program.EXE
  size=$(wc -c <"$exe")
  # A tiny-model image behind the 256-byte prefix; MZ would make DOS take
  # it for a relocatable program.
  if [ "$size" -ge $((65536 - 256)) ] || [ "$(head -c 2 "$exe")" = MZ ]; then
    echo "$exe is no DOS program of one segment ($size bytes)" >&2
    exit 1
  fi
  echo "$program.EXE: $size bytes"
done

echo "== DOS zip: the programs, README.TXT, LICENSE.TXT and the DOS pages as DOS texts"
zip=$(ls build/dos/TRAFS*.ZIP)
rm -rf build/dos/unzipped
unzip -q "$zip" -d build/dos/unzipped
listing=$(cd build/dos/unzipped && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
expected="TRAFSTAT/BYTELOG.EXE TRAFSTAT/BYTELOG.TXT TRAFSTAT/LICENSE.TXT TRAFSTAT/README.TXT TRAFSTAT/SIZESRV.EXE TRAFSTAT/SIZESRV.TXT TRAFSTAT/TALLYMAN.EXE TRAFSTAT/TALLYMAN.TXT "
[ "$listing" = "$expected" ] || {
  echo "$zip holds: $listing" >&2
  exit 1
}
python3 tests/dos/check_texts.py --self-test
python3 tests/dos/check_texts.py "$zip"
for program in BYTELOG TALLYMAN SIZESRV; do
  cmp -s "build/dos/unzipped/TRAFSTAT/$program.EXE" "build/dos/bin/$program.EXE" || {
    echo "$zip: $program.EXE is not the program built" >&2
    exit 1
  }
done
grep -q "^BYTELOG(1)" build/dos/unzipped/TRAFSTAT/BYTELOG.TXT &&
  grep -q "Permission is hereby granted" build/dos/unzipped/TRAFSTAT/LICENSE.TXT &&
  grep -qF "C:\\BBS>TYPE BYTELOG.LOG" build/dos/unzipped/TRAFSTAT/BYTELOG.TXT &&
  grep -q "TRAFLOG.EXE" build/dos/unzipped/TRAFSTAT/README.TXT || {
  echo "$zip: the pages, the licence or the readme are not what they should be" >&2
  exit 1
}
echo "dos zip: $(basename "$zip"): $listing"

echo "== The DOS table under dosbox, against the Linux build"
[ -x build/dev/bin/BYTELOG.EXE ] && [ -x build/dev/bin/TALLYMAN.EXE ] && [ -x build/dev/bin/SIZESRV.EXE ] || {
  cmake --preset dev >/dev/null
  cmake --build build/dev --target bytelog tallyman sizesrv >/dev/null
}
python3 tests/dos/dos_table.py build/dos build/dev/bin
