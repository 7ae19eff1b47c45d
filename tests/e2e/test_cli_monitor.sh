#!/usr/bin/env bash
# qova-cli monitor against a scripted site and a real SMTP server on 127.0.0.1:
# one alert and one recovery per episode, the log lines, the per-address
# "Warned" state across restarts, and a clean stop by SIGTERM or SIGHUP mid-probe.
source "$(dirname "$0")/lib.sh"

start_mail mail
"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
"$CLI" config set SMTPAlert ops@example.org >/dev/null
"$CLI" config set SMTPRecovery team@example.org >/dev/null
"$CLI" config set SMTPEmail qova@example.org >/dev/null

start_peer site /usr/bin/python3 "$E2E_DIR/sequence_site.py" 200,503,503,503,200 "$E2E_TMP/site.count"
url="http://127.0.0.1:$PEER_PORT/"
logs="$XDG_DATA_HOME/Halvorind/QOVA"

# Up, then down three times over a restart, then up again.
expect "up" 0 "SUCCESS $url [0-9]+ms\$" -- "$CLI" monitor "$url" --interval 1s --count 1
check "Warned while up" 0 "$(value "$url" Warned 0)"
expect "down twice" 0 "Unexpected response 503 $url; \"Alert - $url\" mailed to ops@example.org" \
    -- "$CLI" monitor "$url" --interval 1s --count 2
check "Warned while down" 1 "$(value "$url" Warned 0)"
expect "still down after a restart, no second alert" 0 "Unexpected response 503 $url\$" \
    -- "$CLI" monitor "$url" --interval 1s --count 1
check "Warned still" 1 "$(value "$url" Warned 0)"
expect "up again" 0 "SUCCESS $url [0-9]+ms; \"Recovery - $url\" mailed to team@example.org" \
    -- "$CLI" monitor "$url" --interval 1s --count 1
check "Warned after recovery" 0 "$(value "$url" Warned 0)"

check "mails" "1.eml 2.eml" "$(cd "$E2E_TMP/mail" && ls *.eml | sort | xargs)"
check "alert" "Subject: Alert - $url" "$(grep -a '^Subject:' "$E2E_TMP/mail/1.eml" | tr -d '\r')"
check "alert body" "Unexpected response (503) from site on" \
    "$(tail -c +1 "$E2E_TMP/mail/1.eml" | grep -ao 'Unexpected response (503) from site on')"
check "recovery" "Subject: Recovery - $url" "$(grep -a '^Subject:' "$E2E_TMP/mail/2.eml" | tr -d '\r')"
stamp='<[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}> '
cr=$'\r'
check "access log" 5 "$(grep -Ec "^${stamp}SUCCESS $url [0-9]+ms$cr\$" "$logs/access.log")"
check "error log" 3 "$(grep -Ec "^${stamp}Unexpected response 503 $url$cr\$" "$logs/error.log")"
check "nothing else logged" "5 3" "$(wc -l <"$logs/access.log") $(wc -l <"$logs/error.log")"
check "all-time record kept" 1 "$(value "$url" allTimeMinWhen | grep -c ' on ')"

# An address nobody answers: unreachable, only the error log, one alert.
closed=$(free_port)
expect "unreachable" 0 "Site unreachable: http://127.0.0.1:$closed/ \(connection refused\); \"Alert - http://127.0.0.1:$closed/\" mailed" \
    -- "$CLI" monitor "http://127.0.0.1:$closed/" --count 1
check "unreachable alert" 1 "$(grep -al "^Subject: Alert - http://127.0.0.1:$closed/" "$E2E_TMP/mail/"*.eml | wc -l)"
alert=$(grep -al "^Subject: Alert - http://127.0.0.1:$closed/" "$E2E_TMP/mail/"*.eml | head -1)
check "alert names reason, phases and remote IP" 3 \
    "$(grep -acE '^(Reason: connection refused \(refused\)|Phases \(ms from the start\): namelookup [0-9.]+, connect|Remote IP: 127\.0\.0\.1)' "$alert")"

# SIGTERM (or the terminal's SIGHUP) while the probe waits on a silent site: out
# at once, exit 0, no outage recorded, history stored, the count lowered.
start_peer stall /usr/bin/python3 "$E2E_DIR/sequence_site.py" stall "$E2E_TMP/stall.count"
stalled="http://127.0.0.1:$PEER_PORT/"
for signal in TERM HUP; do
rm -f "$E2E_TMP/stall.count"
"$CLI" monitor "$stalled" >"$E2E_TMP/stalled.out" 2>&1 &
monitor=$!
for _ in $(seq 200); do
    [ -s "$E2E_TMP/stall.count" ] && break
    sleep 0.05
done
check "running instance counted" 1 "$("$CLI" config get NumOpen)"
started=$(date +%s%N)
kill -"$signal" "$monitor"
status=0
wait "$monitor" || status=$?
took=$((($(date +%s%N) - started) / 1000000))
check "exit status after SIG$signal" 0 "$status"
check "ended within a second" yes "$([ "$took" -lt 1000 ] && echo yes || echo "no (${took} ms)")"
check "no outage logged" 0 "$(grep -c "$stalled" "$logs/error.log" || true)"
check "no alert for it" 0 "$(grep -al "Alert - $stalled" "$E2E_TMP/mail/"*.eml | wc -l)"
check "history stored" "$stalled" "$(value Location 0)"
check "count lowered" 0 "$("$CLI" config get NumOpen)"
done

expect "no address" 3 "no address to poll" -- env QOVA_SETTINGS="$E2E_TMP/empty.db" "$CLI" monitor --count 1
expect "bad interval" 3 "--interval takes" -- "$CLI" monitor "$url" --interval 0
expect "bad count" 3 "--count takes" -- "$CLI" monitor "$url" --count x
finish
