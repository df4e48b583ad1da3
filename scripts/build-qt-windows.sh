#!/bin/sh
# Builds a static Qt (qtbase only) for 64-bit Windows with MinGW-w64 and prints its prefix.
#
#   prefix=$(sh scripts/build-qt-windows.sh)
#
# The source is Debian's qt6-base at exactly the version of the installed qt6-base-dev, with
# Debian's patches applied, so that the host's moc, rcc and uic (qt6-base-dev-tools) match the
# libraries they generate code for. Only what the program and its tests use is built: Core,
# Gui, Widgets and Test, the Windows platform plugin and the Windows styles; accessibility stays.
#
# The result goes to ${XDG_CACHE_HOME:-$HOME/.cache}/quenmara/qt-windows-<hash>, outside any
# clone, where <hash> covers this script and the Qt version; a stamp in the prefix holds the
# full hash and is written last. An unchanged recipe is never built twice, and any change to
# this file or to the installed Qt version builds a fresh prefix beside the old one.
#
# Needs: qt6-base-dev and qt6-base-dev-tools, g++-mingw-w64-x86-64-posix, cmake, ninja-build,
# dpkg-dev and a deb-src entry for apt (scripts/deps.sh test provides all of them).
# Standard output is the prefix alone; progress goes to standard error and the build's output
# to a log beside the prefix (shown in part on failure).
#   QUENMARA_QT_JOBS   parallel compile jobs (default: the number of processors)
set -eu

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
say() { echo "build-qt-windows: $*" >&2; }

for tool in apt-get dpkg-source cmake ninja x86_64-w64-mingw32-g++-posix sha256sum; do
    command -v "$tool" >/dev/null 2>&1 || { say "$tool is missing"; exit 1; }
done

# The source version of the host's Qt, not the binary one: a binary-only rebuild would add
# a suffix apt-get source does not know.
qt_source=$(dpkg-query -W -f='${source:Package}' qt6-base-dev 2>/dev/null) || qt_source=
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null) || qt_version=
if [ -z "$qt_source" ] || [ -z "$qt_version" ]; then
    say "qt6-base-dev is not installed"
    exit 1
fi
for dir in /usr/lib/x86_64-linux-gnu/cmake/Qt6CoreTools /usr/lib/x86_64-linux-gnu/cmake/Qt6WidgetsTools; do
    [ -d "$dir" ] || { say "the host Qt tools are missing: install qt6-base-dev-tools"; exit 1; }
done

recipe_hash=$( { cat "$script"; echo "$qt_source $qt_version"; } | sha256sum | cut -c1-64)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quenmara
prefix=$cache/qt-windows-$(echo "$recipe_hash" | cut -c1-16)
stamp=$prefix/quenmara-recipe.stamp

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe_hash" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
# Two clones building at once would otherwise install into the same prefix.
exec 9>"$prefix.lock"
if command -v flock >/dev/null 2>&1; then
    say "waiting for any other build of this prefix"
    flock 9
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe_hash" ]; then
        echo "$prefix"
        exit 0
    fi
fi

work=$prefix.work
log=$prefix.log
rm -rf "$prefix" "$work"
mkdir -p "$work"
: >"$log"
failed() {
    say "failed; the last lines of $log:"
    tail -n 40 "$log" >&2
}
trap 'status=$?; [ $status -eq 0 ] || failed' EXIT

say "Qt $qt_version for x86_64-w64-mingw32 into $prefix (log: $log)"
started=$(date +%s)

say "fetching and unpacking $qt_source $qt_version"
if ! (cd "$work" && apt-get source -qq "$qt_source=$qt_version") >>"$log" 2>&1; then
    say "apt-get source failed: is there a deb-src entry (sh scripts/deps.sh test adds one)?"
    exit 1
fi
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$qt_source-*" | head -n 1)
[ -n "$src" ] && [ -f "$src/configure" ] || { say "no unpacked source in $work"; exit 1; }
# dpkg-source has applied debian/patches; check rather than trust it.
if [ -f "$src/debian/patches/series" ] && [ ! -d "$src/.pc" ]; then
    say "Debian's patches were not applied"
    exit 1
fi

# The cross compiler, for Qt's own build only (the project has its own toolchain file, which
# also sets Wine up as the emulator for its tests).
cat >"$work/mingw.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Traps: Debian's tarball has no wintab headers (hence no tablet events); turning Direct2D off
# needs DirectWrite 3 off too or programs fail to link; accessibility and testlib stay on.
say "configuring"
mkdir -p "$work/build"
(
    cd "$work/build"
    "$src/configure" -prefix "$prefix" \
        -static -release \
        -qt-host-path /usr \
        -nomake tests -nomake examples \
        -no-opengl -no-feature-vulkan -no-dbus \
        -no-feature-sql -no-feature-network -no-feature-printsupport \
        -no-feature-concurrent -no-feature-xml \
        -no-feature-tabletevent -no-feature-direct2d -no-feature-directwrite3 \
        -qt-zlib -qt-libpng -no-feature-jpeg -qt-freetype -qt-harfbuzz -qt-pcre \
        -qt-doubleconversion -no-icu -no-feature-zstd -no-pkg-config \
        -- -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
) >>"$log" 2>&1

if ! grep -q 'Accessibility .* yes' "$work/build/config.summary" 2>/dev/null; then
    say "Qt was configured without accessibility"
    exit 1
fi

jobs=${QUENMARA_QT_JOBS:-$(nproc 2>/dev/null || echo 2)}
say "building with $jobs jobs (nice)"
nice -n 10 cmake --build "$work/build" --parallel "$jobs" >>"$log" 2>&1
say "installing"
cmake --install "$work/build" >>"$log" 2>&1

echo "$recipe_hash" >"$stamp"
rm -rf "$work"
say "done in $(($(date +%s) - started)) s, $(du -sh "$prefix" | cut -f1) installed"
echo "$prefix"
