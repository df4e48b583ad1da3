#!/bin/sh
# Cross-builds the whole program and its tests for 64-bit Windows with MinGW-w64 against a
# static Qt, and runs them under Wine:
#  1. every test that builds for Windows (the statistics source, the accounting, the window
#     on the Windows platform plugin, the release zip), including the Windows backend's
#     reading of this machine checked against the Linux backend's reading taken around it;
#  2. the program on the real IP Helper tables, in a network namespace of the test's own
#     holding a veth pair with 192.0.2.1: its tab must carry that address and its totals
#     must match a bounded burst of datagrams sent over the pair (needs root; skipped with a
#     message otherwise). The window is photographed into the build folder.
#
# Installs nothing (sh scripts/deps.sh test does). Needs g++-mingw-w64-x86-64-posix, wine,
# wine64, googletest (the sources), cmake, ninja-build, xvfb, imagemagick, iproute2, the
# Liberation and Noto CJK fonts, and the static Qt that scripts/build-qt-windows.sh builds
# (once per recipe, cached outside the clone: the first run takes tens of minutes).
# Wine runs in a throwaway prefix on an Xvfb display of its own; every Wine process is ended
# on exit.
#
# Build folders: QUENMARA_WIN_BUILD (default build-mingw) for Windows, QUENMARA_HOST_BUILD
# (default build-mingw/host) for the Linux table dump helper; an existing host build can be
# reused.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
win_build=${QUENMARA_WIN_BUILD:-build-mingw}
host_build=${QUENMARA_HOST_BUILD:-$win_build/host}
case $win_build in
/*) win_dir=$win_build ;;
*) win_dir=$root/$win_build ;;
esac

for tool in cmake ninja x86_64-w64-mingw32-g++-posix wine wineboot wineserver Xvfb import \
    xwininfo timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "test-windows.sh: $tool is missing (sh scripts/deps.sh test installs it)" >&2
        exit 1
    fi
done

echo "== Static Qt for Windows"
qt_prefix=$(sh scripts/build-qt-windows.sh)
qt_toolchain=$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake
echo "$qt_prefix"

# CMake reads the toolchain only when it first configures a folder: a folder configured with
# another (an older Qt's, or none) is configured again from scratch.
if [ -f "$win_build/CMakeCache.txt" ]; then
    cached=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$win_build/CMakeCache.txt")
    if [ "$cached" != "$qt_toolchain" ]; then
        echo "(configured with the toolchain '$cached': configuring again)"
        rm -rf "$win_build/CMakeCache.txt" "$win_build/CMakeFiles"
    fi
fi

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
# Qt's toolchain file points CMake at the Qt prefix and loads the project's MinGW one.
cmake -S . -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$qt_toolchain" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQUENMARA_WERROR=ON \
    -DQUENMARA_LINUX_TABLE_DUMP="$dump" >/dev/null
cmake --build "$win_build" -j2

echo "== Tests under Wine"
started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/quenmara-wine.XXXXXX")
WINEPREFIX=$work/prefix
mkdir "$WINEPREFIX"
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their absence would otherwise bring up an
# offer to download them. No menu entries for the throwaway prefix either.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The locale the programs see (Wine takes it from LANG): fixes the number and date formats.
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
unset WAYLAND_DISPLAY
xvfb_pid=
namespace=
peer=
cleanup() {
    timeout 20 wineserver -k >/dev/null 2>&1 || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    [ -z "$namespace" ] || ip netns delete "$namespace" 2>/dev/null || true
    [ -z "$peer" ] || ip netns delete "$peer" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own: the window tests and the program run on Qt's Windows platform, which
# under Wine draws through X. Xvfb writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "test-windows.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# A fresh prefix has none of the fonts the window asks for (Arial, Microsoft Sans Serif,
# Verdana, Microsoft YaHei, SimSun) nor Windows' dialog fonts; Qt would fall back to whatever
# it finds first, a maths font whose tall lines leave every field looking empty. Map them to
# metric matches.
cat >"$work/fonts.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"
"MS Sans Serif"="Liberation Sans"
"Microsoft Sans Serif"="Liberation Sans"
"MS Shell Dlg"="Liberation Sans"
"MS Shell Dlg 2"="Liberation Sans"
"Tahoma"="Liberation Sans"
"Verdana"="DejaVu Sans"
"SimSun"="Noto Sans CJK SC"
"NSimSun"="Noto Sans CJK SC"
"Microsoft YaHei"="Noto Sans CJK SC"
EOF

# One server for the whole run, so that each test starts quickly instead of bringing Wine
# up again (listing a test executable's tests has to finish within a few seconds).
wineserver -p
timeout 300 wineboot -i >/dev/null 2>&1
timeout 60 wine regedit /S "Z:$work/fonts.reg" >/dev/null 2>&1
# Wine starts its desktop process with the first window and ends it some seconds after the
# last one has closed. Started by a test, it would inherit the test's output and hold CTest
# for those seconds after every test; a window of our own keeps it up all along instead.
wine notepad.exe </dev/null >/dev/null 2>&1 &
# The first test starts only once that window is up, not while Wine is still bringing up its
# desktop for it.
for _ in $(seq 120); do
    xwininfo -root -tree | grep -q '("notepad.exe" ' && break
    sleep 0.5
done
# A test that hangs (a modal error box has nobody to close it) fails after 5 minutes. Now and
# then Wine fails to start a test's process at all (it ends within milliseconds, before the
# test prints a line), so a failed test runs once more; one that fails twice fails the run.
ctest --test-dir "$win_build" --output-on-failure --timeout 300 --repeat until-pass:2
echo "== Windows backend under Wine against the Linux backend"
cat "$win_build/tests/net/wine-comparison/wine-report.txt"
echo "Wine tests: $(($(date +%s) - started)) s"

echo "== The program under Wine on its own network namespace"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: needs root to create a network namespace and a veth pair"
    exit 0
fi
started=$(date +%s)
# Wine answers the IP Helper reads in its own processes (wineserver and the services it
# starts), so the whole of Wine has to start inside the namespace: end this server first.
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 30 wineserver -w || true

namespace=quenmara-wine-$$
peer=quenmara-peer-$$
address=192.0.2.1
peer_address=192.0.2.2
ip netns add "$namespace"
ip netns add "$peer"
# No IPv6: its neighbour discovery and router solicitations would add traffic of their own.
for ns in "$namespace" "$peer"; do
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$namespace" link add veth0 type veth peer name veth1 netns "$peer"
ip -n "$namespace" link set lo up
ip -n "$namespace" address add "$address/24" dev veth0
ip -n "$namespace" link set veth0 up
ip -n "$peer" address add "$peer_address/24" dev veth1
ip -n "$peer" link set veth1 up

# The tab caption of an address: each octet right-aligned in three characters.
caption=$(echo "$address" | awk -F. '{ printf "%3d.%3d.%3d.%3d", $1, $2, $3, $4 }')
report=$work/report.txt
stop=$work/stop

in_namespace() { ip netns exec "$namespace" "$@"; }

# The latest whole report's line for the tab captioned $caption, or nothing.
current_tab() {
    [ -f "$report" ] && tail -n 1 "$report" | grep -qx end || return 0
    awk -F '\t' -v c="$caption" '$1 == "tab" && $3 == c' "$report"
}
field() { awk -F '\t' -v f="$1" '$1 == "field" && $2 == f { print $3 }' "$report"; }
# Octets from a shown amount such as "1,234.56 KB"; the text is rounded to 2 decimals.
octets() {
    echo "$1" | awk '{
        gsub(/,/, "", $1); unit = 1
        if ($2 == "KB") unit = 1024; else if ($2 == "MB") unit = 1048576
        else if ($2 != "B") { print "bad"; exit }
        printf "%.0f %.0f\n", $1 * unit, unit / 200 + 1 }'
}
# Sends count datagrams of size octets from a namespace to an address, one socket each.
burst() {
    # shellcheck disable=SC2016 # the inner bash expands them
    ip netns exec "$1" bash -c 'for _ in $(seq "$1"); do printf "%*s" "$2" q >"/dev/udp/$3/9"
        done' burst "$3" "$4" "$2" 2>/dev/null
}
# Photographs the window named Quenmara into a PNG file; fails when there is none.
photograph() {
    window=$(xwininfo -name Quenmara 2>/dev/null | awk '/Window id:/ { print $4 }')
    [ -n "$window" ] && import -window "$window" "$1"
}
fail() {
    echo "FAILED: $*" >&2
    [ -f "$report" ] && sed 's/^/    /' "$report" >&2
    exit 1
}

probe_exe=$(find "$win_build/tests/window" -maxdepth 1 -name quenmara_probe.exe)
[ -n "$probe_exe" ] || fail "no quenmara_probe.exe in $win_build/tests/window"
in_namespace timeout -k 5 180 wine "$probe_exe" "--probe-report=Z:$report" \
    "--probe-select=$caption" "--probe-stop=Z:$stop" >"$work/probe.log" 2>&1 &
probe_pid=$!

# The first poll comes a second after start; Wine itself may take a while to come up.
for _ in $(seq 120); do
    current_tab | grep -q "	1$" && break
    kill -0 "$probe_pid" 2>/dev/null || fail "the program ended early: $(cat "$work/probe.log")"
    sleep 0.5
done
current_tab | grep -q "	1$" || fail "no current tab captioned '$caption' within 60 s"

# A bounded burst each way once the tab is counted, after one datagram that lets ARP resolve
# so that none of the burst waits or is dropped in the neighbour queue.
count=200
size=500
frame=$((size + 8 + 20 + 14)) # UDP, IPv4 and Ethernet headers
burst "$namespace" "$peer_address" 1 "$size"
burst "$peer" "$address" 1 "$size"
sleep 0.5
burst "$namespace" "$peer_address" "$count" "$size"
burst "$peer" "$address" "$count" "$size"
least=$((count * frame))

# Totals shown against the kernel's counters for the same interface: at least the burst,
# at most everything the interface ever carried (read after the shown figures).
check_totals() {
    in_text=$(field ledTotalIN)
    out_text=$(field ledTotalOUT)
    # shellcheck disable=SC2046 # two numbers each, split on purpose
    set -- $(octets "$in_text") $(octets "$out_text")
    [ $# -eq 4 ] || return 1
    shown_in=$1 slack_in=$2 shown_out=$3 slack_out=$4
    kernel_in=$(in_namespace cat /sys/class/net/veth0/statistics/rx_bytes)
    kernel_out=$(in_namespace cat /sys/class/net/veth0/statistics/tx_bytes)
    [ "$((shown_in + slack_in))" -ge "$least" ] && [ "$((shown_out + slack_out))" -ge "$least" ] &&
        [ "$((shown_in - slack_in))" -le "$kernel_in" ] &&
        [ "$((shown_out - slack_out))" -le "$kernel_out" ]
}
ok=
for _ in $(seq 20); do
    sleep 1
    if current_tab | grep -q "	1$" && check_totals; then
        ok=1
        break
    fi
done
[ -n "$ok" ] || fail "the totals do not match the burst of $least octets each way (kernel: in \
$(in_namespace cat /sys/class/net/veth0/statistics/rx_bytes), out \
$(in_namespace cat /sys/class/net/veth0/statistics/tx_bytes))"
echo "tab '$caption' current; shown totals in '$in_text', out '$out_text';" \
    "burst $least octets each way; kernel in $kernel_in, out $kernel_out"
echo "adapter '$(field ledAdapterDescription)', MAC '$(field ledMACAddress)'," \
    "speed '$(field ledSpeed)', state '$(field StatusText)'," \
    "started at '$(field ledStartedAt)', active for '$(field ledActiveFor)'"

photograph "$win_dir/wine-window.png" || fail "no window named Quenmara on the display"
echo "window photographed into $win_build/wine-window.png"

# Exit as the Exit button does; the program must end by itself and cleanly.
touch "$stop"
status=0
wait "$probe_pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after its window closed"

echo "== The release zip's program under Wine on the same namespace"
cmake --build "$win_build" --target package >/dev/null
zip=$(find "$win_build" -maxdepth 1 -name 'quenmara-*-win64.zip' | head -n 1)
[ -n "$zip" ] || fail "no release zip in $win_build"
mkdir "$work/release"
(cd "$work/release" && cmake -E tar xf "$win_dir/$(basename "$zip")")
release_exe=$(find "$work/release" -name quenmara.exe)
[ -n "$release_exe" ] || fail "no quenmara.exe in $zip"
in_namespace timeout -k 5 120 wine "$release_exe" >"$work/release.log" 2>&1 &
release_pid=$!
for _ in $(seq 120); do
    xwininfo -name Quenmara >/dev/null 2>&1 && break
    kill -0 "$release_pid" 2>/dev/null || fail "quenmara.exe ended early: $(cat "$work/release.log")"
    sleep 0.5
done
# A few polls on the real tables, then it must still be running.
sleep 3
kill -0 "$release_pid" 2>/dev/null || fail "quenmara.exe ended by itself: $(cat "$work/release.log")"
photograph "$win_dir/wine-release.png" || fail "quenmara.exe shows no window named Quenmara"
echo "$(basename "$zip"): quenmara.exe ran, photographed into $win_build/wine-release.png"
# Closing its window (what taskkill without /F asks for) ends it cleanly.
in_namespace timeout 30 wine taskkill /IM quenmara.exe >/dev/null 2>&1 || true
status=0
wait "$release_pid" || status=$?
[ "$status" -eq 0 ] || fail "quenmara.exe ended with status $status after its window closed"
echo "Program stage: $(($(date +%s) - started)) s"
