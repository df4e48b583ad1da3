#!/bin/sh
# Installs the Debian packages the build and the tests need, and only those still missing.
# Works as root or through sudo.
set -eu

PACKAGES="g++ cmake ninja-build pkg-config git
qt6-base-dev libgl-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
fonts-noto-cjk fonts-liberation2
xvfb xauth iproute2 ethtool desktop-file-utils
g++-mingw-w64-x86-64-posix wine wine64
nload bmon procps
clang libclang-rt-14-dev llvm"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "deps.sh: need root or sudo to install:$missing" >&2
    exit 1
fi

echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
