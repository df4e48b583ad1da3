#!/bin/sh
# Builds the benchmarks in Release and runs them, then prints one table of every target's
# figures, each with its ratio to the reference that target names.
#
# Every benchmark program takes --rows=FILE and appends its rows to FILE in the table's format:
#   | Target | Case | Measured | Ratio | Limit | Met |
set -eu
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMARA_BUILD_BENCH=ON \
    -DQUENMARA_BUILD_TESTS=OFF
cmake --build build-bench

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT INT TERM

# 1: the interface read against the kernel's floor and other monitors' reads (root only: it
# makes a network namespace of its own and fills it with veth pairs).
build-bench/bench/quenmara_net_read_bench --rows="$rows"
# The same read while 2,000 veth pairs are created, renamed, moved and deleted under it (root).
build-bench/bench/quenmara_net_storm_bench --rows="$rows"
# 2 and 3: one whole poll of the window at 10 to 4,000 adapters, steady and first.
QT_QPA_PLATFORM=offscreen build-bench/bench/quenmara_poll_bench --rows="$rows"
# What the curves' history costs: memory per adapter, one sample into every history, a paint.
QT_QPA_PLATFORM=offscreen build-bench/bench/quenmara_history_bench --rows="$rows"
# 4 and 5: the real program's idle footprint beside nload and bmon, and its start-up.
sh scripts/bench-footprint.sh build-bench --rows="$rows"

echo
echo "| Target | Case | Measured | Ratio | Limit | Met |"
echo "|---|---|---|---|---|---|"
cat "$rows"
