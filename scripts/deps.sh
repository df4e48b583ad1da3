#!/bin/sh
# Installs the Debian packages a set of tasks needs, and only those still missing.
# Works as root or through sudo.
#
#   sh scripts/deps.sh run     build and run the program (scripts/start.sh)
#   sh scripts/deps.sh test    that, and build and run every test, the sanitizer and fuzzing
#                              builds and the Windows cross-build under Wine (scripts/test.sh)
#   sh scripts/deps.sh bench   that, and the benchmarks and the peers they compare with
#   sh scripts/deps.sh         every set
set -eu

RUN="g++ cmake ninja-build pkg-config git
qt6-base-dev libgl-dev
fonts-noto-cjk fonts-liberation2"

# The Windows build needs the host's Qt tools (moc, rcc, uic) and Debian's qtbase source,
# fetched with apt-get source (dpkg-dev unpacks it); Wine runs it on an Xvfb display, where
# imagemagick photographs the window and x11-utils finds it.
TEST="$RUN
libgtest-dev libgmock-dev googletest nlohmann-json3-dev
xvfb xauth x11-utils imagemagick iproute2 ethtool desktop-file-utils
clang libclang-rt-14-dev llvm
g++-mingw-w64-x86-64-posix wine wine64 qt6-base-dev-tools dpkg-dev fonts-dejavu-core"

BENCH="$TEST
libbenchmark-dev nload bmon procps xdotool"

case ${1:-all} in
run) PACKAGES=$RUN ;;
test) PACKAGES=$TEST ;;
bench | all) PACKAGES=$BENCH ;;
*)
    echo "deps.sh: unknown set '$1' (run, test or bench)" >&2
    exit 1
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    SUDO="none"
fi
need_root() {
    if [ "$SUDO" = none ]; then
        echo "deps.sh: need root or sudo to $1" >&2
        exit 1
    fi
}

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# apt-get source needs source indexes: add a deb-src twin of every deb entry, once.
updated=""
if [ "${1:-all}" != run ] && ! apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:'; then
    need_root "add deb-src entries for apt-get source"
    list=/etc/apt/sources.list.d/quenmara-deb-src
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] && [ "$sources" != "$list.sources" ] || continue
        # Stanzas are separated by blank lines; keep those that list plain deb.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
            "$sources"
    done | $SUDO tee "$list.sources" >/dev/null
    for sources in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$sources" ] && [ "$sources" != "$list.list" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$sources"
    done | $SUDO tee "$list.list" >/dev/null
    echo "Adding deb-src entries and updating the package lists"
    $SUDO apt-get update -qq
    updated=1
fi

[ -z "$missing" ] && exit 0

need_root "install:$missing"
echo "Installing:$missing"
[ -n "$updated" ] || $SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
