#!/usr/bin/env bash
# Desktop notifications against a real notification server: dunst on a private
# session bus under Xvfb. First the notifier itself (summary, body, urgency,
# replacement, read back with `dunstctl history`); then the desktop program
# watching a local site that goes down and comes back: a critical
# "Alert - <address>" is shown and the recovery replaces it.
if [ -z "${QOVA_PRIVATE_BUS:-}" ]; then
    exec env QOVA_PRIVATE_BUS=1 dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"

Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$E2E_TMP/display" 2>/dev/null &
E2E_PIDS+=($!)
for _ in $(seq 100); do
    [ -s "$E2E_TMP/display" ] && break
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$E2E_TMP/display")"
# dunst's history has no urgency: these rules write it at the start of the message.
cat >"$E2E_TMP/dunstrc" <<'INI'
[critical]
    msg_urgency = critical
    format = "CRITICAL %s\n%b"
[normal]
    msg_urgency = normal
    format = "NORMAL %s\n%b"
INI
dunst -config "$E2E_TMP/dunstrc" >"$E2E_TMP/dunst.log" 2>&1 &
E2E_PIDS+=($!)
# Asked before dunst owns its name, the bus would start one of its own.
owned() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
        grep -q true
}
for _ in $(seq 100); do
    owned && break
    sleep 0.05
done
dunstctl count displayed >/dev/null || { echo "FAIL dunst did not start"; cat "$E2E_TMP/dunst.log"; exit 1; }

# The notifier on its own.
if QOVA_REQUIRE_NOTIFICATIONS=1 QT_QPA_PLATFORM=offscreen \
    "$QOVA_BUILD/tests/desktop/desktop_test_desktop_notifier" >"$E2E_TMP/unit.log" 2>&1; then
    echo "ok   notifier against dunst"
else
    echo "FAIL notifier against dunst:"
    cat "$E2E_TMP/unit.log"
    FAILURES=$((FAILURES + 1))
fi
dunstctl close-all

# The program: a site that answers 503, then 200. Confirmation and recovery
# over two polls each, five seconds apart, keep the test short; the recovery
# comes with the next full-interval poll, a minute after the alert.
echo up >"$E2E_TMP/state"
start_site --state-file "$E2E_TMP/state"
address="http://127.0.0.1:$SITE_PORT/state"
"$CLI" monitor "$address" --count 1 >/dev/null # the address history, so no setup prompt
for setting in "ConfirmCount 2" "RecoverCount 2" "RecheckSeconds 5" "Interval 1" "LastURL $address"; do
    "$CLI" config set $setting >/dev/null
done
echo down >"$E2E_TMP/state"
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
    >"$E2E_TMP/notify.log" 2>/dev/null &
E2E_PIDS+=($!)
QT_QPA_PLATFORM=offscreen "$QOVA_BUILD/src/desktop/qova" >"$E2E_TMP/qova.log" 2>&1 &
qova_pid=$!
E2E_PIDS+=($qova_pid)

wait_until 200 grep -q "Alert - $address" "$E2E_TMP/notify.log" ||
    { echo "FAIL no alert shown"; FAILURES=$((FAILURES + 1)); }
check "one notification shown for the outage" 1 "$(dunstctl count displayed)"
echo up >"$E2E_TMP/state"
wait_until 900 grep -q "Recovery - $address" "$E2E_TMP/notify.log" ||
    { echo "FAIL no recovery shown"; FAILURES=$((FAILURES + 1)); }
sleep 0.5
check "the recovery took the alert's place" 1 "$(dunstctl count displayed)"
kill -TERM "$qova_pid"
wait "$qova_pid" || true

# What was asked of the server: the alert critical and never expiring, the
# recovery replacing it.
/usr/bin/python3 - "$E2E_TMP/notify.log" "$address" >"$E2E_TMP/calls" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
calls = [c for c in text.split("method call") if "member=Notify" in c]
for call in calls:
    strings = re.findall(r'^\s+string "(.*)"$', call, re.M)
    uints = re.findall(r'^\s+uint32 (\d+)$', call, re.M)
    urgency = re.search(r'string "urgency"\s+variant\s+byte (\d+)', call)
    expire = re.findall(r'^\s+int32 (-?\d+)$', call, re.M)
    print(strings[2], uints[0], urgency.group(1) if urgency else "", expire[-1] if expire else "")
PY
alert=$(grep "^Alert - $address " "$E2E_TMP/calls" | head -n1)
recovery=$(grep "^Recovery - $address " "$E2E_TMP/calls" | head -n1)
check "alert: replaces nothing, critical, stays" "Alert - $address 0 2 0" "$alert"
read -r _ _ _ replaces urgency _ <<<"$recovery"
check "recovery: normal urgency" 1 "$urgency"
[ "$replaces" != "0" ] && echo "ok   recovery replaces notification $replaces" ||
    { echo "FAIL recovery replaces nothing"; FAILURES=$((FAILURES + 1)); }

dunstctl close-all
sleep 0.3
history=$(dunstctl history)
summaries=$(/usr/bin/python3 -c '
import json, sys
for entry in json.loads(sys.argv[1])["data"][0]:
    if sys.argv[2] in entry["summary"]["data"]:
        print(entry["summary"]["data"], "|", entry["message"]["data"].split(" ")[0], "|",
              entry["id"]["data"])
' "$history" "$address")
check "history: only the recovery" "Recovery - $address | NORMAL | $replaces" "$summaries"

exit $((FAILURES > 0))
