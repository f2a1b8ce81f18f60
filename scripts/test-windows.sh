#!/usr/bin/env bash
# Windows: cross-builds the core, the headless runner and their unit tests with MinGW-w64 in
# build-windows/ (the zip too), runs the unit tests under Wine in a private prefix, once under
# each decimal separator, and the Windows program under Wine beside the Linux one on throwaway
# servers (tests/windows). Installs the cross compiler and Wine when missing. A failing stage
# fails the script.
#
#   scripts/test-windows.sh [LINUX_BUILD_DIR]      (default: build; it must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build}
build="build-windows"

missing=()
for p in g++-mingw-w64-x86-64-posix wine wine64; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

echo "== windows: cross-building in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
# No DLL beyond Windows' own and odbc32: MinGW's runtime DLLs (lib*.dll) are linked in.
runtime=$(x86_64-w64-mingw32-objdump -p "$build/bin/velmar4-dbtest-cli.exe" |
    awk '/DLL Name:/ && tolower($3) ~ /^lib/ {printf " %s", $3}')
if [ -n "$runtime" ]; then
    echo "== windows: velmar4-dbtest-cli.exe needs$runtime" >&2
    exit 1
fi

# A prefix of our own, kept running for the whole stage; no Mono or Gecko to offer.
export WINEPREFIX=$PWD/$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
servers=$build/servers
finish() {
    wineserver -k 2>/dev/null || true
    scripts/testservers.sh stop "$servers" >/dev/null 2>&1 || true
}
trap finish EXIT
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot --init >/dev/null 2>&1

echo "== windows: unit tests under Wine"
for t in connection_test cli_options_test odbcconfig_test; do
    wine "$build/bin/$t.exe" --gtest_brief=1
done
# The user's decimal separator is the process's regional setting there: the tests that need the
# other one skip, so each of these runs once under each.
for t in utils_test autotest_test; do
    for locale in C.UTF-8 cs_CZ.UTF-8; do
        LC_ALL=$locale wine "$build/bin/$t.exe" --gtest_brief=1
    done
done

echo "== windows: the program under Wine beside the Linux one"
scripts/testservers.sh start "$servers" >/dev/null
VELMAR_WINDOWS_CLI=$PWD/$build/bin/velmar4-dbtest-cli.exe WINE=$(command -v wine) \
    scripts/testservers.sh run "$servers" "$linux/bin/wine_cli_test"
