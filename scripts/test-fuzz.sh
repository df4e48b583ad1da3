#!/bin/sh
# Builds the route netlink parser's fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and fuzzes it for a bounded time on top of the seeds in
# fuzz/corpus. Fails when any seed or any generated input crashes it, leaks, allocates past
# the bound below or runs into the per-input timeout; the input is left in build-fuzz/artifacts.
#   FUZZ_SECONDS  how long to fuzz after the seeds have run (default 60)
set -eu
cd "$(dirname "$0")/.."
BUILD=build-fuzz
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

cmake -S fuzz -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" --target netlink-parser-fuzzer netlink-parser-coverage

FUZZER="$BUILD/netlink-parser-fuzzer"
# Inputs found by this run go to a scratch corpus; the committed seeds stay as they are.
mkdir -p "$BUILD/corpus" "$BUILD/artifacts"
# A datagram of the kernel's never exceeds 32 KiB, the size of the parser's receive buffer.
# No input of that size needs more than a few megabytes, so a larger allocation is a length
# field taken on trust.
OPTIONS="-max_len=32768 -malloc_limit_mb=64 -rss_limit_mb=1024 -timeout=10
 -artifact_prefix=$BUILD/artifacts/ -print_final_stats=1"

echo "== every seed once (regressions included)"
# shellcheck disable=SC2086
"$FUZZER" $OPTIONS -runs=0 fuzz/corpus

echo "== fuzzing for ${FUZZ_SECONDS}s"
# shellcheck disable=SC2086
"$FUZZER" $OPTIONS -max_total_time="$FUZZ_SECONDS" "$BUILD/corpus" fuzz/corpus

# How much of the parser the seeds and this run's finds reach, in lines and branches.
if command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null; then
    rm -f "$BUILD"/coverage.prof*
    LLVM_PROFILE_FILE="$BUILD/coverage.profraw" "$BUILD/netlink-parser-coverage" -runs=0 \
        "$BUILD/corpus" fuzz/corpus >/dev/null 2>&1
    llvm-profdata merge -sparse "$BUILD/coverage.profraw" -o "$BUILD/coverage.profdata"
    echo "== parser coverage over the corpus"
    llvm-cov report "$BUILD/netlink-parser-coverage" -instr-profile="$BUILD/coverage.profdata" \
        src/net/linux/NetlinkParser.cpp
fi
