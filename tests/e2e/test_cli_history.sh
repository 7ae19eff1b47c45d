#!/usr/bin/env bash
# qova-cli monitor keeps every poll of a local site through an outage in the
# history; report, export and import read it back; a history that cannot be
# written never stops the monitor.
source "$(dirname "$0")/lib.sh"

export QOVA_HISTORY="$E2E_TMP/state/history.db"
STATE="$E2E_TMP/site.state"
echo up >"$STATE"
start_site --state-file "$STATE"
URL="http://127.0.0.1:$SITE_PORT/state"

poll() { "$CLI" monitor "$URL" --interval 1s --count "$1" >>"$E2E_TMP/monitor.out" 2>&1; }
poll 3
echo down >"$STATE"
poll 2
echo up >"$STATE"
poll 2

json=$("$CLI" report "$URL" --since 1h --json)
echo "$json"
/usr/bin/python3 - "$json" "$URL" <<'PY' || FAILURES=$((FAILURES + 1))
import json, sys
r = json.loads(sys.argv[1])
want = {"address": sys.argv[2], "polls": 7, "up": 5, "down": 2, "offline": 0,
        "uptime_percent": 71.429}
bad = {k: r.get(k) for k, v in want.items() if r.get(k) != v}
inc = r["incidents"]
if len(inc) != 1 or inc[0]["polls"] != 2 or inc[0]["cause"] != "503" or inc[0]["end"] is None:
    bad["incidents"] = inc
if not (0 <= r["load_ms"]["min"] <= r["load_ms"]["p50"] <= r["load_ms"]["max"]):
    bad["load_ms"] = r["load_ms"]
print("FAIL report --json:", bad) if bad else print("ok   report --json")
sys.exit(1 if bad else 0)
PY
stat -c %a "$QOVA_HISTORY" | grep -qx 600 || { echo "FAIL history mode"; FAILURES=$((FAILURES + 1)); }

# Without a URL, the report is of the address the monitor polls.
expect "report text" 0 "uptime +71.429 %" -- "$CLI" report
expect "report incident" 0 "2 polls +503$" -- "$CLI" report --since 24h
expect "report names the known addresses" 0 "the history has:" -- "$CLI" report "127.0.0.1:$SITE_PORT/state"
expect "report bad span" 3 "since takes a span" -- "$CLI" report --since 3w

"$CLI" history export "$URL" >"$E2E_TMP/export.csv"
expect "export lists every poll" 0 "^8$" -- sh -c "wc -l <'$E2E_TMP/export.csv'"
expect "export json" 0 '"verdict":"unexpected"' -- "$CLI" history export --all --format json

export QOVA_HISTORY="$E2E_TMP/other/history.db"
expect "import" 0 "7 polls read .*: 7 added, 0 already" -- "$CLI" history import "$E2E_TMP/export.csv"
expect "import again adds nothing" 0 ": 0 added, 7 already" -- \
    "$CLI" history import "$E2E_TMP/export.csv"
{ head -n 2 "$E2E_TMP/export.csv"; echo "not,a,poll"; tail -n +3 "$E2E_TMP/export.csv"; } \
    >"$E2E_TMP/damaged.csv"
expect "damaged line told and skipped" 1 "damaged.csv:3: skipped" -- \
    "$CLI" history import "$E2E_TMP/damaged.csv"
expect "imported report" 0 '"polls":7,"up":5' -- "$CLI" report "$URL" --json

# A history that cannot be written: polling goes on, the trouble is said once.
echo file >"$E2E_TMP/blocked"
export QOVA_HISTORY="$E2E_TMP/blocked/history.db"
expect "monitor without history" 0 "SUCCESS" -- "$CLI" monitor "$URL" --interval 1s --count 2
expect "said once" 0 "^1$" -- sh -c "'$CLI' monitor '$URL' --interval 1s --count 2 | grep -c 'history cannot be written'"
finish
