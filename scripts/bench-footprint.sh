#!/bin/sh
# Idle footprint and start-up of the program, under Xvfb.
#
# Footprint: the program, nload and bmon watch this machine's real interfaces side by side
# for the same 60 seconds, each refreshing once a second (the two peers in a pseudo-terminal
# of their own). A second copy of the program shows its curves page meanwhile, beside the
# first, so that the two pages' costs come from the same run. For each: CPU seconds used over the whole run and over its last 50 seconds,
# and peak resident memory, read from /proc just before it is stopped.
# Start-up: the start-up benchmark's fresh processes, timed to the window and the first tabs.
#
#   scripts/bench-footprint.sh [BUILD_DIR] [--rows=FILE]
#
# BUILD_DIR (default build-bench) holds a Release build with -DQUENMARA_BUILD_BENCH=ON.
# Needs, beyond scripts/deps.sh: nload, bmon, xdotool and bsdutils (script). Stops only what it
# started.
set -eu
cd "$(dirname "$0")/.."

BUILD=build-bench
ROWS=
for arg in "$@"; do
    case $arg in
    --rows=*) ROWS=${arg#--rows=} ;;
    *) BUILD=$arg ;;
    esac
done
SECONDS_WATCHED=${FOOTPRINT_SECONDS:-60}
SETTLE=10 # start-up is over by then; the last part is the idle cost alone
STARTUP_RUNS=${STARTUP_RUNS:-10}
PROGRAM=$BUILD/src/window/quenmara
STARTUP=$BUILD/bench/quenmara_startup_bench

for tool in Xvfb nload bmon script xdotool; do
    command -v "$tool" >/dev/null || { echo "bench-footprint: $tool is missing" >&2; exit 1; }
done
for file in "$PROGRAM" "$STARTUP"; do
    [ -x "$file" ] || { echo "bench-footprint: $file is missing; build $BUILD first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display of our own; Xvfb writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids="$pids $!"
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "bench-footprint: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work"

# Starts a peer in a pseudo-terminal of 120 x 40 and prints the terminal's pid; exec makes
# the peer the terminal's own child.
in_terminal() {
    TERM=xterm script -qfc "stty rows 40 cols 120; exec $1" /dev/null >/dev/null 2>&1 </dev/null &
    pids="$pids $!"
    echo $!
}
child_of() {
    for _ in $(seq 50); do
        pid=$(pgrep -P "$1" | head -n 1) && [ -n "$pid" ] && { echo "$pid"; return; }
        sleep 0.1
    done
    echo "bench-footprint: no child of $1" >&2
    exit 1
}

"$PROGRAM" >/dev/null 2>&1 &
ours=$!
pids="$pids $ours"
"$PROGRAM" >/dev/null 2>&1 &
curves=$!
pids="$pids $curves"
# Side by side, so that neither hides the other and both paint; the second on its curves page.
window_of() { xdotool search --sync --onlyvisible --pid "$1" --name '^Quenmara$' | head -n 1; }
xdotool windowmove "$(window_of "$ours")" 0 0
curves_window=$(window_of "$curves")
xdotool windowmove "$curves_window" 520 0
sleep 0.5
xdotool mousemove --window "$curves_window" 100 17 click 1
nload_pid=$(child_of "$(in_terminal 'nload -t 1000 -m')")
bmon_pid=$(child_of "$(in_terminal 'bmon -r 1.0 -R 1.0')")
pids="$pids $nload_pid $bmon_pid" # stopping a peer ends its terminal too

# CPU time in nanoseconds, summed over the process's threads: the scheduler's own count,
# finer than the clock ticks of /proc/PID/stat. (A thread that already ended is not counted;
# both peers are single-threaded and the program keeps its threads.)
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

sleep "$SETTLE"
for who in ours nload_pid bmon_pid curves; do
    eval "pid=\$$who"
    [ -d "/proc/$pid" ] || { echo "bench-footprint: $who ended early" >&2; exit 1; }
    eval "settled_$who=$(cpu_ns "$pid")"
done
sleep $((SECONDS_WATCHED - SETTLE))

table=$work/table
for who in ours nload_pid bmon_pid curves; do
    eval "pid=\$$who; settled=\$settled_$who"
    total=$(cpu_ns "$pid")
    peak=$(peak_kib "$pid")
    echo "$who $total $settled $peak" >>"$table"
done
kill "$ours" "$nload_pid" "$bmon_pid" "$curves" 2>/dev/null || true

interfaces=$(ls /sys/class/net | wc -l)
echo
echo "Idle footprint: $SECONDS_WATCHED s watching $interfaces interfaces at a 1 s refresh"
awk -v ns=1e9 -v settle="$SETTLE" -v watched="$SECONDS_WATCHED" -v rows="$ROWS" '
    BEGIN {
        label["ours"] = "quenmara"; label["nload_pid"] = "nload -t 1000 -m"
        label["bmon_pid"] = "bmon -r 1 -R 1"; label["curves"] = "quenmara, curves page"
        printf "%-20s %12s %16s %14s\n", "program", "CPU s total",
               sprintf("CPU s last %d s", watched - settle), "peak RSS MiB"
    }
    {
        name[NR] = $1; total[NR] = $2 / ns; idle[NR] = ($2 - $3) / ns; peak[NR] = $4 / 1024
        printf "%-20s %12.3f %16.3f %14.1f\n", label[$1], total[NR], idle[NR], peak[NR]
    }
    END {
        met = (total[1] < total[2] && total[1] < total[3]) ? "yes" : "no"
        printf "target 4 (less CPU than nload and bmon): %s\n", met
        curvesMet = (total[4] <= 1.5 * total[1]) ? "yes" : "no"
        printf "curves page against traffic page: %.2fx (limit 1.5x): %s\n",
               total[4] / total[1], curvesMet
        if (rows == "") exit
        printf "| 4 idle footprint | curves page shown against traffic page shown, %d s | %.3f / %.3f CPU s, peak RSS %.1f / %.1f MiB | %.2fx | <= 1.5x | %s |\n",
               watched, total[4], total[1], peak[4], peak[1], total[4] / total[1],
               curvesMet >> rows
        for (i = 1; i <= 3; ++i)
            printf "| 4 idle footprint | %s, %d s | %.3f CPU s, peak RSS %.1f MiB | %s | %s | %s |\n",
                   label[name[i]], watched, total[i], peak[i],
                   i == 1 ? sprintf("%.2fx nload, %.2fx bmon", total[1] / total[2],
                                    total[1] / total[3]) : "-",
                   i == 1 ? "less CPU than both" : "-", i == 1 ? met : "-" >> rows
    }' "$table"

echo
"$STARTUP" "$STARTUP_RUNS" 2>/dev/null | tee "$work/startup"
if [ -n "$ROWS" ]; then
    awk 'NR > 1 {
        what = $0; sub(/ +[-0-9.]+ +[-0-9.]+ +[-0-9.]+$/, "", what)
        n = split($0, f, " ")
        printf "| 5 start-up | %s | median %s ms (%s to %s) | - | - | - |\n",
               what, f[n - 2], f[n - 1], f[n]
    }' "$work/startup" >>"$ROWS"
fi
