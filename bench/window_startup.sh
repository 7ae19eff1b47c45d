#!/usr/bin/env bash
# Start-up of the desktop program under Xvfb: time from process start to the
# window shown, and resident memory after the first poll of a local site; next
# to a bare dialog of the same toolkit. Goals: under 300 ms and under 60 MiB.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${QOVA_IN_XVFB:-}" ]; then
    exec env QOVA_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi

work=$(mktemp -d)
site_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null || true
    [ -n "$site_pid" ] && kill -TERM "$site_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$here/tests/e2e/http_site.py" >"$work/port" &
site_pid=$!
for _ in $(seq 50); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
port=$(head -n1 "$work/port")
mkdir -m 0700 "$work/run"
export QOVA_SETTINGS="$work/settings.db" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
"$build/src/cli/qova-cli" config set LastURL "http://127.0.0.1:$port/" >/dev/null
"$build/src/cli/qova-cli" config set SMTP "mail.example.com" >/dev/null

now_ms() { date +%s%3N; }

# Starts a program, waits until a window whose title matches is mapped and
# prints the milliseconds that took, then the resident memory 2 s later (after
# the first poll and its progress sequence), in KiB.
measure() {
    local title=$1
    shift
    local start shown window=""
    start=$(now_ms)
    "$@" >/dev/null 2>"$work/stderr" &
    app_pid=$!
    for _ in $(seq 1000); do
        window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        sleep 0.005
    done
    shown=$(now_ms)
    sleep 2
    local rss
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status" || { cat "$work/stderr" >&2; echo 0; })
    kill -TERM "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    echo "$((shown - start)) $rss"
}

runs=${WINDOW_STARTUP_RUNS:-5}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
printf "%-26s %14s %14s\n" "" "window shown" "resident"
for what in qova reference; do
    times=() sizes=()
    for _ in $(seq "$runs"); do
        if [ "$what" = qova ]; then
            read -r ms rss < <(measure "^QOVA" "$build/src/desktop/qova")
        else
            read -r ms rss < <(measure "^bare dialog" "$build/bench/window_bench" bare)
        fi
        times+=("$ms")
        sizes+=("$rss")
    done
    label=$([ "$what" = qova ] && echo "qova" || echo "reference (bare dialog)")
    printf "%-26s %11d ms %10.1f MiB\n" "$label" "$(median "${times[@]}")" \
        "$(echo "$(median "${sizes[@]}") / 1024" | bc -l)"
done
echo "(medians of $runs starts. Goals: under 300 ms and under 60 MiB.)"
