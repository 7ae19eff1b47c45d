#!/usr/bin/env bash
# The log viewer on three large logs, next to the same text, cut into the same
# rows, set into a text view in one call, in the same run: 1,000,000 short
# lines (about 84 MB), 20 MiB of 4 KiB lines, and one line of 20 MiB. Each
# program runs as its own process, viewer and reference alternately; the
# median of each figure is shown.
set -euo pipefail
build=$1
bench="$build/bench/log_view_bench"
lines=${LOG_VIEW_BENCH_LINES:-1000000}
runs=${LOG_VIEW_BENCH_RUNS:-5}
export QT_QPA_PLATFORM=offscreen

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qova-log-view-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# median of column $1 in file $2
median() { awk -v c="$1" '{print $c}' "$2" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
verdict() { if [ "$1" -eq 1 ]; then echo "met"; else echo "MISSED"; fi; }

measure() { # NAME FILE
    local name=$1 log=$2
    local size_kb=$(($(stat -c %s "$log") / 1024))
    for _ in $(seq "$runs"); do
        "$bench" viewer "$log" 2>/dev/null >>"$tmp/$name.viewer"
        "$bench" onecall "$log" 2>/dev/null >>"$tmp/$name.onecall"
    done
    printf '\n%s: %d MB; %d runs each, medians\n' "$name" $((size_kb / 1024)) "$runs"
    printf '%-30s %12s %12s %14s %14s\n' "" "first lines" "whole file" "longest stall" "peak - before"
    for who in viewer onecall; do
        local f="$tmp/$name.$who"
        local first whole stall peak base label="QOVA log viewer"
        first=$(median 1 "$f"); whole=$(median 2 "$f"); stall=$(median 3 "$f")
        peak=$(median 4 "$f"); base=$(median 5 "$f")
        [ "$who" = onecall ] && label="reference: one setPlainText"
        printf '%-30s %9s ms %9s ms %11s ms %11s MB\n' "$label" "$first" "$whole" "$stall" \
            $(((peak - base) / 1024))
        eval "${who}_first=$first ${who}_whole=$whole ${who}_stall=$stall ${who}_grown=$((peak - base))"
    done
    printf 'goals: first lines < 50 ms: %s; ' "$(verdict $((viewer_first < 50)))"
    if [ "$name" = "short lines" ]; then
        printf 'whole file < 500 ms: %s; ' "$(verdict $((viewer_whole < 500)))"
    fi
    printf 'no stall over 50 ms: %s; memory < half the file: %s\n' \
        "$(verdict $((viewer_stall <= 50)))" "$(verdict $((viewer_grown < size_kb / 2)))"
}

"$bench" generate "$tmp/short.log" "$lines"
measure "short lines" "$tmp/short.log"
rm -f "$tmp/short.log"
"$bench" wide "$tmp/wide.log" 20 4096
measure "4 KiB lines" "$tmp/wide.log"
rm -f "$tmp/wide.log"
"$bench" wide "$tmp/one.log" 20 0
measure "one 20 MiB line" "$tmp/one.log"
