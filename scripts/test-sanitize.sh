#!/bin/sh
# Builds every test with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer in build-asan and runs them all through CTest. Any report fails
# the run: each sanitizer ends the process at its first finding with a failing status (a leak
# at exit as well), and the tests that fork check their children's status.
set -eu
cd "$(dirname "$0")/.."
BUILD=build-asan
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The tests are listed when CTest runs them, under the settings below, not while building.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 $SANITIZE" \
    -DCMAKE_EXE_LINKER_FLAGS="$SANITIZE" \
    -DCMAKE_SHARED_LINKER_FLAGS="$SANITIZE" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$BUILD"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:\
check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure -j2
