#!/usr/bin/env bash
# The window's event loop while a probe waits on a server that accepts and
# never answers, next to the same probe on the window's thread; medians of
# several runs. Goal: under 50 ms.
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${WINDOW_BENCH_RUNS:-3}
seconds=${WINDOW_BENCH_SECONDS:-10}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qova-window-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
for _ in $(seq "$runs"); do
    QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" responsiveness "$seconds" 2>/dev/null |
        awk '/qova \(engine thread\)/ {q=$4} /reference \(probe on window\)/ {r=$5}
             /exit while the probe waits/ {e=$6} END {print q, r, e}' >>"$tmp/runs"
done
median() { awk -v c="$1" '{print $c}' "$tmp/runs" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "longest event-loop stall while a probe waits $seconds s on a silent server (median of $runs runs):"
printf '  qova (engine thread)        %6s ms   (goal < 50 ms)\n' "$(median 1)"
printf '  reference (probe on window) %6s ms\n' "$(median 2)"
printf 'exit while the probe waits:   %6s ms\n' "$(median 3)"
