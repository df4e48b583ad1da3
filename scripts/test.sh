#!/bin/sh
# Installs what is missing, builds everything and runs every test through CTest.
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENMARA_WERROR=ON
cmake --build build-test
QT_QPA_PLATFORM=offscreen ctest --test-dir build-test --output-on-failure
# Every test again under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
sh scripts/test-sanitize.sh
# The netlink reply parser, fuzzed for about a minute on top of the recorded seeds.
sh scripts/test-fuzz.sh
# The Windows backend and the accounting, cross-built and run under Wine, checked against
# the Linux backend's reading of the same machine.
QUENMARA_HOST_BUILD=build-test sh scripts/test-windows.sh
