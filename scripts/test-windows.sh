#!/bin/sh
# Cross-builds the statistics source and the traffic accounting for 64-bit Windows with
# MinGW-w64, and runs their tests under Wine: the unit tests, and the Windows backend's reading
# of this machine checked against the Linux backend's reading taken around it.
#
# Installs nothing. Needs the Debian packages g++-mingw-w64-x86-64-posix, wine, wine64,
# googletest (the sources), cmake and ninja-build, and a host build of the Linux table dump
# helper, which it makes itself. Wine runs in a throwaway prefix and needs no display.
#
# Build folders: QUENMARA_WIN_BUILD (default build-mingw) for Windows, QUENMARA_HOST_BUILD
# (default build-mingw/host) for the Linux helper; an existing host build can be reused.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
win_build=${QUENMARA_WIN_BUILD:-build-mingw}
host_build=${QUENMARA_HOST_BUILD:-$win_build/host}

for tool in cmake ninja x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "test-windows.sh: $tool is missing" >&2
        exit 1
    fi
done

echo "== Linux table dump helper ($host_build)"
if [ ! -f "$host_build/CMakeCache.txt" ]; then
    cmake -S . -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUENMARA_BUILD_WINDOW=OFF -DQUENMARA_WERROR=ON >/dev/null
fi
cmake --build "$host_build" -j2 --target net_table_dump
case $host_build in
/*) dump=$host_build/tests/net/net_table_dump ;;
*) dump=$root/$host_build/tests/net/net_table_dump ;;
esac

echo "== Windows build ($win_build)"
cmake -S . -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQUENMARA_BUILD_WINDOW=OFF -DQUENMARA_WERROR=ON \
    -DQUENMARA_LINUX_TABLE_DUMP="$dump" >/dev/null
cmake --build "$win_build" -j2

echo "== Tests under Wine"
started=$(date +%s)
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quenmara-wine.XXXXXX")
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their absence would otherwise bring up an
# offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs only; with no display Wine opens no windows at all.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One server for the whole run, so that each test starts quickly instead of bringing Wine
# up again (listing a test executable's tests has to finish within a few seconds).
wineserver -p
wineboot -i >/dev/null 2>&1
ctest --test-dir "$win_build" --output-on-failure
echo "== Windows backend under Wine against the Linux backend"
cat "$win_build/tests/net/wine-comparison/wine-report.txt"
echo "Wine stage: $(($(date +%s) - started)) s"
