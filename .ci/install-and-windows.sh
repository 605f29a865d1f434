#!/usr/bin/env bash
# CI: the code format and clang-tidy over core/; the sysop's install (cmake
# --install into a temporary prefix, with its manual pages checked) and the
# Debian package; the Windows programs, cross-built with MinGW-w64, and the
# process tests run against them under Wine. Run by .ci/run after the tests,
# so build/dev holds the test programs and compile_commands.json.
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

echo "== Debian package (cpack -G DEB)"
sh tests/install/check-package.sh build/inst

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
