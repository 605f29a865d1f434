#!/usr/bin/env bash
# CI: the code format and clang-tidy over core/; the sysop's install (cmake
# --install into a temporary prefix, with its manual pages checked); the
# Debian package (built with dpkg-buildpackage in a copy of the tree under
# build/, warnings as errors, checked by lintian, installed with apt-get, run,
# its init script checked without systemd, purged); the
# Windows programs, cross-built with MinGW-w64, their zip, the README's
# Windows board command and the process tests, run under Wine. Run by .ci/run
# after the tests, so build/dev holds the test programs and
# compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# What a fresh Debian machine lacks for these steps.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
need=()
command -v clang-format >/dev/null || need+=(clang-format)
command -v clang-tidy >/dev/null || need+=(clang-tidy)
command -v man >/dev/null || need+=(man-db)
command -v groff >/dev/null || need+=(groff-base)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v dh >/dev/null || need+=(debhelper)
command -v lintian >/dev/null || need+=(lintian)
command -v faketime >/dev/null || need+=(faketime)
command -v unzip >/dev/null || need+=(unzip)
command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
[ -x "$wine" ] || need+=(wine64)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

echo "== Code format (.clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t sources < <(find core logger pgstat mailserver tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
clang-format --dry-run --Werror "${sources[@]}"
echo "format: ${#sources[@]} files ok"

echo "== clang-tidy over core/ (.clang-tidy)"
[ -f build/dev/compile_commands.json ] || cmake --preset dev >/dev/null
mapfile -t core_sources < <(python3 - <<'EOF'
import json, os
root = os.path.realpath("core")
seen = []
for entry in json.load(open("build/dev/compile_commands.json")):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root + os.sep) and path not in seen:
        seen.append(path)
print("\n".join(seen))
EOF
)
if ! tidy=$(clang-tidy -p build/dev --quiet "${core_sources[@]}" 2>&1); then
  echo "$tidy" | grep -v 'warnings\{0,1\} generated\.$' >&2
  exit 1
fi
echo "clang-tidy: ${#core_sources[@]} files ok"

echo "== cmake --install into a temporary prefix, and the manual pages"
cmake --preset release -B build/inst >/dev/null
cmake --build build/inst >/dev/null
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/inst --prefix "$prefix" >/dev/null
sh tests/install/check-installed.sh "$prefix"

echo "== Debian package (dpkg-buildpackage, lintian, apt-get install and purge)"
sh tests/install/check-package.sh build/deb

echo "== Windows programs, cross-built with MinGW-w64"
cmake --workflow --preset mingw >/dev/null
for program in BYTELOG TALLYMAN SIZESRV; do
  exe=build/mingw/bin/$program.exe
  [ "$(head -c 2 "$exe")" = MZ ] || {
    echo "$exe is no Windows program" >&2
    exit 1
  }
  # One file each, needing nothing beyond what every Windows has.
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
  [ "$imports" = "KERNEL32.dll msvcrt.dll " ] || {
    echo "$exe needs other DLLs: $imports" >&2
    exit 1
  }
done
echo "windows programs: $(cd build/mingw/bin && echo *.exe)"

echo "== Windows zip: the programs, README.txt, LICENSE.txt and the pages as plain text"
rm -f build/mingw/*.zip
(cd build/mingw && cpack >/dev/null)
zip=$(ls build/mingw/traffic-statistics-*-win64.zip)
rm -rf build/mingw/unzipped
unzip -q "$zip" -d build/mingw/unzipped
top=$(ls -d build/mingw/unzipped/*)
for file in bin/BYTELOG.exe bin/TALLYMAN.exe bin/SIZESRV.exe README.txt LICENSE.txt bytelog.txt tallyman.txt sizesrv.txt; do
  [ -f "$top/$file" ] || {
    echo "$zip lacks $file: $(cd "$top" && find . -type f | sort | tr '\n' ' ')" >&2
    exit 1
  }
done
for text in "$top"/*.txt; do
  # CR LF line ends only, and nothing a plain editor would show as noise:
  # no escape sequence, no overstriking.
  if LC_ALL=C grep -q "$(printf '[\033\b]')" "$text" || [ "$(tr -cd '\n' <"$text" | wc -c)" -ne "$(LC_ALL=C grep -c "$(printf '\r')\$" "$text")" ]; then
    echo "$text is no plain CR LF text" >&2
    exit 1
  fi
done
grep -q "^BYTELOG(1)" "$top/bytelog.txt" && grep -q "Permission is hereby granted" "$top/LICENSE.txt" || {
  echo "$zip: the pages or the licence are not what they should be" >&2
  exit 1
}
if find "$top" -name '*.[1-8]' | grep -q .; then
  echo "$zip holds roff pages: $(find "$top" -name '*.[1-8]')" >&2
  exit 1
fi
echo "windows zip: $(basename "$zip"): $(cd "$top" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"

echo "== Process tests against the Windows programs under Wine"
[ -x build/dev/tests/logger_tests ] && [ -x build/dev/tests/pgstat_tests ] && [ -x build/dev/tests/mailserver_tests ] ||
  cmake --build build/dev --target logger_tests pgstat_tests mailserver_tests >/dev/null
export WINEPREFIX="$root/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One persistent Wine session, started (with its background services) before
# the tests, so no service holds on to a test's output pipes.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
trap 'rm -rf "$prefix"; "$wineserver" -k 2>/dev/null || true' EXIT
if ! "$wine" wineboot -i </dev/null >build/wine-boot.log 2>&1 || ! "$wine" cmd /c exit </dev/null >>build/wine-boot.log 2>&1; then
  echo "Wine cannot run here:" >&2
  cat build/wine-boot.log >&2
  exit 1
fi
export TRAFFIC_PROGRAM_RUNNER="$wine" TRAFFIC_BIN_DIR="$root/build/mingw/bin" TRAFFIC_PROGRAM_SUFFIX=.exe
# Left out, as they cannot hold under Wine:
#  - AnExistingLogIsOnlyAddedTo: one case holds two logs whose names differ
#    in case only, which Windows cannot hold side by side; Wine picks its own.
#  - TheLogIsNamedAfterTheProgramAndLiesInTheCurrentDirectory: sets argv[0]
#    by hand, while the Windows programs take their name from the system
#    (GetModuleFileName) and Wine starts the file it is given.
#  - StandardOutputThatCannotBeWritten: starts /bin/sh, which the runner
#    would hand to Wine.
excluded='LoggerProcess.AnExistingLogIsOnlyAddedTo'
excluded+=':LoggerProcess.TheLogIsNamedAfterTheProgramAndLiesInTheCurrentDirectory'
excluded+=':TallymanProcess.StandardOutputThatCannotBeWritten'
for suite in logger pgstat mailserver; do
  build/dev/tests/${suite}_tests --gtest_filter="*Process.*:-$excluded"
done
echo "process tests under Wine: ok"

echo "== The README's Windows board command under Wine"
# On a fresh board the logger makes BYTELOG.log; the README's mklink line
# gives it the server's name; both reporters then give the same figures.
board=$root/build/wine-board
rm -rf "$board"
mkdir -p "$board/system"
cp examples/board/system/DirMes.SYS "$board/system/"
cp examples/board/msg/news.txt examples/board/msg/amsat.txt "$board/"
mklink=$(awk '/^<!-- \.ci\/install-and-windows.sh/ { marked = 1; next }
  marked && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' README.md)
case $mklink in
"mklink /H TRAFLOG.LOG BYTELOG.LOG") ;;
*)
  echo "README.md: no marked Windows board command, or another one: $mklink" >&2
  exit 1
  ;;
esac
today=$(date +%y%m%d)
(
  cd "$board"
  "$wine" "$root/build/mingw/bin/BYTELOG.exe" news.txt B N0SYS ALL 0 </dev/null
  "$wine" cmd /c "$mklink" </dev/null >/dev/null
  "$wine" "$root/build/mingw/bin/BYTELOG.exe" amsat.txt B N1SAT ALL 1 </dev/null
  "$wine" "$root/build/mingw/bin/TALLYMAN.exe" N7USR 0 0 12 "$today" </dev/null >tallyman.out
  printf 'SP STAT < N7USR\r\n%s\r\n/EX\r\n' "$today" >SERVER.IN
  "$wine" "$root/build/mingw/bin/SIZESRV.exe" </dev/null
)
figures() { sed -n '/^Logg file have data/,/^-\{72\}/p' "$1" | tr -d ' \r'; }
if ! grep -q "in 2 message" "$board/tallyman.out" || [ "$(figures "$board/tallyman.out")" != "$(figures "$board/STAT.MSG")" ]; then
  echo "Under Wine, TALLYMAN.exe and SIZESRV.exe do not agree after the README's mklink:" >&2
  cat "$board/tallyman.out" "$board/STAT.MSG" >&2
  exit 1
fi
echo "README's mklink under Wine: the logger, TALLYMAN.exe and SIZESRV.exe agree on one traffic log"
