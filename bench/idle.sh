#!/usr/bin/env bash
# What `qova-cli monitor` costs between polls: CPU time and wake-ups (context
# switches) in 20 s windows over 60 s after its first poll, next to `sleep`
# measured over the same windows as the floor. Goal: no wake-up beyond the timer, i.e. 0 here.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${IDLE_SECONDS:-60}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qova-idle-XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT
export QOVA_SETTINGS="$tmp/settings.db" XDG_DATA_HOME="$tmp/data" XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp"

closed=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/src/cli/qova-cli" monitor "http://127.0.0.1:$closed/" --interval 10m >"$tmp/out" 2>&1 &
monitor=$!
pids+=($monitor)
for _ in $(seq 200); do
    grep -q '^<' "$tmp/out" && break
    sleep 0.05
done
sleep 1000 &
reference=$!
pids+=($reference)
sleep 0.5

# cpu_ms PID, wakeups PID: from /proc.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / hz}' "/proc/$1/stat"; }
wakeups() {
    awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ {n += $2} END {print n}' \
        "/proc/$1/status"
}
# The time is cut into a few windows, and the median window is shown.
windows=${IDLE_WINDOWS:-3}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
declare -A cpus wakes
for _ in $(seq "$windows"); do
    declare -A cpu0 wake0
    for p in $monitor $reference; do
        cpu0[$p]=$(cpu_ms "$p")
        wake0[$p]=$(wakeups "$p")
    done
    sleep "$((seconds / windows))"
    for p in $monitor $reference; do
        cpus[$p]+="$(($(cpu_ms "$p" | cut -d. -f1) - ${cpu0[$p]%.*})) "
        wakes[$p]+="$(($(wakeups "$p") - ${wake0[$p]})) "
    done
done
echo "idle cost per $((seconds / windows)) s between polls (interval 10 min; median of $windows windows)"
for p in $monitor $reference; do
    name=$([ "$p" = "$monitor" ] && echo "qova-cli monitor" || echo "reference: sleep")
    # shellcheck disable=SC2086 # the lists split on purpose
    printf '  %-18s CPU %4s ms   wake-ups %s\n' "$name" "$(median ${cpus[$p]})" \
        "$(median ${wakes[$p]})"
done
