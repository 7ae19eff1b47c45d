#!/usr/bin/env bash
# One qova-cli monitor with 100, 1,000 and 10,000 sites on a loopback nginx
# (started here with its own prefix on a free port), each site polled every
# 10 s. Figures per size, measured after the first interval (the spread-out
# first polls): lateness of every poll against its time (from nginx's own
# access log), the monitor's CPU (share of one core) and peak RSS, and the time
# of a /metrics scrape (median of 21). References in the same run: the same
# exposition served as a static file by the same nginx, and, at 100 sites, the
# way before this monitor: one qova-cli monitor process per site.
# Goals: no poll later than 1 s; CPU under 10% of a core; RSS under 150 MiB;
# a scrape under 50 ms.
# FLEET_SECONDS (default 300) is the length of a run; FLEET_SECONDS_10K
# (default 120) that of the 10,000-site run; FLEET_SIZES picks the sizes;
# FLEET_WARMUP (default 12 s: one interval and 2 s) passes before measuring.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${FLEET_SECONDS:-300}
seconds_10k=${FLEET_SECONDS_10K:-120}
sizes=${FLEET_SIZES:-100 1000 10000}
interval=10
warmup=${FLEET_WARMUP:-$((interval + 2))}
cli="$build/src/cli/qova-cli"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qova-fleet-XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM
free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The loopback site: every path answers 200 "ok"; the access log has the time
# of each request in milliseconds and its path. /static/ serves files.
web=$(free_port)
mkdir -p "$tmp/nginx/logs" "$tmp/nginx/static"
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
events { worker_connections 4096; }
http {
    log_format fleet '\$msec \$uri';
    access_log $tmp/nginx/logs/access.log fleet;
    client_body_temp_path $tmp/nginx/body;
    server {
        listen 127.0.0.1:$web;
        location /static/ { root $tmp/nginx; default_type text/plain; access_log off; }
        location / { return 200 "ok\n"; }
    }
}
EOF
/usr/sbin/nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
pids+=($!)
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$web/" && break
    sleep 0.05
done

cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$1/stat"; }
kib() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status"; }
median_scrape() {
    for _ in $(seq 21); do curl -s -o /dev/null -w '%{time_total}\n' "$1"; done |
        sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] * 1000}'
}
# lateness LOG FROM: "max p99 late>1s polls" (ms) of the polls logged after FROM (Unix s).
lateness() {
    /usr/bin/python3 - "$1" "$2" "$interval" <<'PY'
import sys, collections
log, start, interval = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
times = collections.defaultdict(list)
for line in open(log):
    t, uri = line.split()
    times[uri].append(float(t))
late = []
for ts in times.values():
    ts.sort()
    for a, b in zip(ts, ts[1:]):
        if b >= start:
            late.append(max(0.0, b - a - interval))
late.sort()
if not late:
    print("- - - 0")
else:
    p99 = late[min(len(late) - 1, int(len(late) * 0.99))]
    print("%.0f %.0f %d %d" % (late[-1] * 1000, p99 * 1000, sum(1 for x in late if x > 1.0), len(late)))
PY
}
row() { printf '%-36s %9s %9s %6s %7s %7s %8s %10s\n' "$@"; }

row "sites, each every ${interval} s" "late max" "late p99" ">1 s" "polls" "CPU %" "RSS MiB" "scrape ms"
for n in $sizes; do
    run=$seconds
    [ "$n" -ge 10000 ] && run=$seconds_10k
    dir="$tmp/run-$n"
    mkdir -p "$dir/run"
    chmod 700 "$dir/run"
    for i in $(seq "$n"); do echo "http://127.0.0.1:$web/site/$i"; done >"$dir/sites"
    : >"$tmp/nginx/logs/access.log"
    metrics=$(free_port)
    QOVA_SETTINGS="$dir/settings.db" XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/run" \
        "$cli" monitor --sites "$dir/sites" --interval ${interval}s --metrics "$metrics" \
        --textfile "$dir/metrics.prom" >"$dir/out" 2>&1 &
    monitor=$!
    pids+=($monitor)
    # The first interval spreads the first polls; measure after it.
    sleep "$warmup"
    from=$(date +%s.%N)
    cpu0=$(cpu_ms "$monitor")
    sleep "$run"
    cpu1=$(cpu_ms "$monitor")
    scrape=$(median_scrape "http://127.0.0.1:$metrics/metrics")
    cp "$dir/metrics.prom" "$tmp/nginx/static/metrics-$n.txt"
    static=$(median_scrape "http://127.0.0.1:$web/static/metrics-$n.txt")
    rss=$(kib "$monitor" VmHWM)
    kill -TERM "$monitor"
    wait "$monitor" || true
    read -r max p99 over polls <<<"$(lateness "$tmp/nginx/logs/access.log" "$from")"
    row "$n sites in one qova-cli monitor" "$max" "$p99" "$over" "$polls" \
        "$(awk -v c=$((cpu1 - cpu0)) -v s="$run" 'BEGIN {printf "%.1f", c / (s * 10)}')" \
        "$(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}')" "$scrape"
    row "  reference: nginx, the same text" "" "" "" "" "" "" "$static"
    echo "  ($run s measured after $warmup s; $(wc -c <"$dir/metrics.prom") bytes of metrics; lateness in ms)"

    if [ "$n" -eq 100 ]; then
        # The way before: one monitor process per site.
        : >"$tmp/nginx/logs/access.log"
        singles=()
        for i in $(seq "$n"); do
            QOVA_SETTINGS="$dir/settings.db" XDG_DATA_HOME="$dir/data1" XDG_STATE_HOME="$dir/state1" XDG_RUNTIME_DIR="$dir/run" \
                "$cli" monitor "http://127.0.0.1:$web/single/$i" --interval ${interval}s >/dev/null 2>&1 &
            singles+=($!)
            pids+=($!)
            sleep "$(awk -v n="$n" -v i="$interval" 'BEGIN {printf "%.3f", i / n}')"
        done
        sleep 2
        from=$(date +%s.%N)
        c0=0
        for p in "${singles[@]}"; do c0=$((c0 + $(cpu_ms "$p"))); done
        sleep "$run"
        c1=0
        r=0
        for p in "${singles[@]}"; do
            c1=$((c1 + $(cpu_ms "$p")))
            r=$((r + $(kib "$p" VmHWM)))
        done
        kill -TERM "${singles[@]}"
        wait "${singles[@]}" || true
        read -r max p99 over polls <<<"$(lateness "$tmp/nginx/logs/access.log" "$from")"
        row "  reference: $n qova-cli processes" "$max" "$p99" "$over" "$polls" \
            "$(awk -v c=$((c1 - c0)) -v s="$run" 'BEGIN {printf "%.1f", c / (s * 10)}')" \
            "$(awk -v k="$r" 'BEGIN {printf "%.1f", k / 1024}')" "-"
    fi
done
