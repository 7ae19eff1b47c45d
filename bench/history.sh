#!/usr/bin/env bash
# A year of one-minute polls of one address (525,600 records, imported from a
# generated CSV): `qova-cli report --since 365d` and `--since 30d` as whole
# processes against the sqlite3 shell computing the same uptime from the raw
# records; the insert cost per poll with that year in the store; the file size;
# and the history view opened on that year. Medians of 7 runs.
# Goals: report under 100 ms and 10 times faster than the raw query for a year;
# insert p95 under 2 ms; file under 80 MB; view under 200 ms.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QOVA_HISTORY="$work/history.db" QOVA_SETTINGS="$work/settings.db"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen
cli="$build/src/cli/qova-cli"
address="https://www.example.test/"

# Mostly quick answers with a tail, a short outage every few days, a slow spell.
/usr/bin/python3 - "$work/year.csv" "$address" <<'PY'
import random, sys, time, datetime
path, address = sys.argv[1:]
random.seed(11)
end = int(time.time()) // 60 * 60
start = end - 525600 * 60
with open(path, "w") as out:
    out.write("time,address,verdict,status,load_ms,namelookup_ms,connect_ms,appconnect_ms,"
              "starttransfer_ms,total_ms,reason_code,remote_ip\n")
    down = 0
    for i in range(525600):
        t = start + i * 60
        stamp = datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime(
            "%Y-%m-%dT%H:%M:%S.000Z")
        if down == 0 and random.random() < 1 / 5000:
            down = random.randint(1, 30)
        if down > 0:
            down -= 1
            out.write(f"{stamp},{address},unreachable,,,0,0,0,0,0,refused,\n")
            continue
        load = round(random.lognormvariate(4.8, 0.5))
        verdict = "slow" if load > 1000 else "good"
        out.write(f"{stamp},{address},{verdict},200,{load},1.2,{load*0.2:.3f},"
                  f"{load*0.5:.3f},{load*0.9:.3f},{load}.000,,192.0.2.1\n")
PY
t0=$(date +%s%N)
"$cli" history import "$work/year.csv" >/dev/null
echo "import of 525,600 polls: $(( ($(date +%s%N) - t0) / 1000000 )) ms (set-up, not a goal)"

# median COMMAND...: "WALL CPU", the medians of 7 runs in ms: the wall time and
# the processor time (user + system) of the process. On a busy machine the wall
# time includes waiting for a processor; the processor time does not.
median() {
    /usr/bin/python3 - "$@" <<'PY'
import os, resource, statistics, subprocess, sys, time
walls, cpus = [], []
for _ in range(7):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    walls.append((time.perf_counter() - start) * 1000)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
print(f"{statistics.median(walls):.1f} {statistics.median(cpus):.1f}")
PY
}

raw_query() {
    echo "SELECT printf('%.3f', 100.0 * sum(verdict IN (0, 1)) / sum(verdict IN (0, 1, 2, 3)))
        FROM poll WHERE address_id = 1
        AND time_ms >= CAST(strftime('%s', 'now') AS INTEGER) * 1000 - $1"
}
for span in 365d 30d; do
    since_ms=$((${span%d} * 86400000))
    read -r ours_wall ours_cpu < <(median "$cli" report "$address" --since "$span" --json)
    read -r ref_wall ref_cpu < <(median sqlite3 "$QOVA_HISTORY" "$(raw_query "$since_ms")")
    ours_uptime=$("$cli" report "$address" --since "$span" --json |
        sed -E 's/.*"uptime_percent":([0-9.]+).*/\1/')
    ref_uptime=$(sqlite3 "$QOVA_HISTORY" "$(raw_query "$since_ms")")
    echo "report --since $span: qova-cli wall $ours_wall ms, cpu $ours_cpu ms (uptime $ours_uptime %)" \
        "| sqlite3 on the raw records wall $ref_wall ms, cpu $ref_cpu ms (uptime $ref_uptime %)" \
        "| $(awk -v a="$ref_wall" -v b="$ours_wall" 'BEGIN {printf "%.1f", a / b}')x wall," \
        "$(awk -v a="$ref_cpu" -v b="$ours_cpu" 'BEGIN {printf "%.1f", a / b}')x cpu"
done

"$build/bench/history_bench" insert "$QOVA_HISTORY" "$address" 1000
"$build/bench/history_bench" view "$QOVA_HISTORY" "$address"

sqlite3 "$QOVA_HISTORY" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
size=$(stat -c %s "$QOVA_HISTORY")
csv=$(stat -c %s "$work/year.csv")
echo "file size of the year: $(awk -v s="$size" 'BEGIN {printf "%.1f", s / 1048576}') MiB" \
    "| the same polls as CSV: $(awk -v s="$csv" 'BEGIN {printf "%.1f", s / 1048576}') MiB"
