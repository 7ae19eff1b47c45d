#!/usr/bin/env bash
# Many sites in one qova-cli monitor against loopback sites that behave
# differently (good, slow, answering 503, down, hung): each gets its own lines,
# notices and per-address state, the hung one holds up no other, log lines stay
# whole; then the sites file: bad lines, comments, and SIGHUP adding and
# removing sites while the others keep their state.
source "$(dirname "$0")/lib.sh"

# at_least NAME MIN ACTUAL
at_least() {
    if [ "$3" -ge "$2" ]; then
        echo "ok   $1: $3"
    else
        echo "FAIL $1: got $3, wanted at least $2"
        FAILURES=$((FAILURES + 1))
    fi
}
# wait_for FILE REGEX: up to 20 s until a line of FILE matches.
wait_for() {
    for _ in $(seq 400); do
        grep -Eq -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "FAIL waiting for /$2/ in $1:"
    cat "$1"
    FAILURES=$((FAILURES + 1))
}

# A site that accepts connections and never says a word.
cat >"$E2E_TMP/hung_site.py" <<'PY'
import socket
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
held = []
while True:
    held.append(server.accept()[0])
PY
start_peer hung /usr/bin/python3 "$E2E_TMP/hung_site.py"
start_mail mail
start_site --state-file "$E2E_TMP/state"
echo down >"$E2E_TMP/state"

"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
"$CLI" config set SMTPAlert ops@example.org >/dev/null
"$CLI" config set SMTPRecovery team@example.org >/dev/null
"$CLI" config set SMTPEmail qova@example.org >/dev/null
"$CLI" config set SMTPWarn 300 >/dev/null

site="http://127.0.0.1:$SITE_PORT"
good="$site/"
slow="$site/slow?ms=500"
wrong="$site/state"
down="http://127.0.0.1:$(free_port)/"
hung="http://127.0.0.1:$(head -n1 "$E2E_TMP/hung.port")/"
logs="$XDG_DATA_HOME/Halvorind/QOVA"

# --- five sites given on the command line, polled every second for about 4 s
started=$(date +%s%N)
"$CLI" monitor "$hung" "$good" "$slow" "$wrong" "$down" --interval 1s >"$E2E_TMP/fleet.out" 2>&1 &
monitor=$!
sleep 4.5
kill -TERM "$monitor"
status=0
wait "$monitor" || status=$?
took=$((($(date +%s%N) - started) / 1000000))
check "exit status after SIGTERM" 0 "$status"
check "stopped at once though a probe hangs" yes "$([ "$took" -lt 6000 ] && echo yes || echo "no (${took} ms)")"
check "header" "Monitoring 5 sites every 1 s." "$(head -n1 "$E2E_TMP/fleet.out" | grep -o 'Monitoring 5 sites every 1 s.')"

stamp='<[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}> '
lines() { grep -Fc -- "$1" "$E2E_TMP/fleet.out" || true; }
# Four polls in 4.5 s, whatever the hung site does: it holds one thread only.
at_least "good site polled on time" 4 "$(grep -Ec "^${stamp}SUCCESS $good [0-9]+ms\$" "$E2E_TMP/fleet.out")"
slow_re="$site/slow\\?ms=500"
at_least "slow site polled, warned each time" 3 "$(grep -Ec "^${stamp}WARNING $slow_re [0-9]+ms; \"Warning - $slow_re\" mailed to ops@example.org\$" "$E2E_TMP/fleet.out")"
at_least "503 site polled" 4 "$(grep -Ec "Unexpected response 503 $wrong" "$E2E_TMP/fleet.out")"
at_least "down site polled" 4 "$(grep -Ec "^${stamp}Site unreachable: $down" "$E2E_TMP/fleet.out")"
check "hung site never finished a poll" 0 "$(lines "$hung")"
check "one alert per failing site" "1 1" "$(lines "\"Alert - $wrong\" mailed") $(lines "\"Alert - $down\" mailed")"
check "no mail for the good site" 0 "$(cat "$E2E_TMP/mail/"*.eml | tr -d '\r' | grep -c "^Subject: .* - $good\$" || true)"
check "alert mails" 2 "$(grep -al '^Subject: Alert - ' "$E2E_TMP/mail/"*.eml | wc -l)"
# Each site its own episode and statistics, in its own section of the store.
good_warned=$(value "$good" Warned)
check "episodes" "1 1 0" "$(value "$wrong" Warned) $(value "$down" Warned) ${good_warned:-0}"
check "good site's best time kept" yes "$([ -n "$(value "$good" allTimeMinWhen)" ] && echo yes || echo no)"
check "slow site's best time kept" yes "$([ -n "$(value "$slow" allTimeMinWhen)" ] && echo yes || echo no)"
# Lines of different sites, written at once by several threads, stay whole.
cr=$'\r'
check "access log lines whole" 0 "$(grep -Evc "^${stamp}(SUCCESS|WARNING) http://[^ ]+ [0-9]+ms$cr\$" "$logs/access.log" || true)"
check "error log lines whole" 0 "$(grep -Evc "^${stamp}(WARNING http://[^ ]+ [0-9]+ms|Unexpected response 503 $wrong|Site unreachable: $down \([a-z ]+\))$cr\$" "$logs/error.log" || true)"
check "stdout lines whole" 0 "$(tail -n +3 "$E2E_TMP/fleet.out" | grep -Evc "^${stamp}(SUCCESS|WARNING|Site unreachable|Unexpected)" || true)"

# --- the sites file: comments, bad lines, and SIGHUP
cat >"$E2E_TMP/sites" <<EOF2
# the shop
$site/?a

$site/?b
not an address
ftp://files.example/
EOF2
metrics="$E2E_TMP/metrics.prom"
"$CLI" monitor --sites "$E2E_TMP/sites" --interval 1s --textfile "$metrics" \
    >"$E2E_TMP/sites.out" 2>"$E2E_TMP/sites.err" &
monitor=$!
E2E_PIDS+=($monitor)
wait_for "$E2E_TMP/sites.out" "SUCCESS $site/\\?b "
check "bad lines named" "sites line 5: more than one word: one address per line; left out|sites line 6: not an http:// or https:// address; left out" \
    "$(grep -o 'sites line .*' "$E2E_TMP/sites.err" | paste -sd'|')"
check "header" "Monitoring 2 sites every 1 s." "$(head -n1 "$E2E_TMP/sites.out" | grep -o 'Monitoring 2 sites every 1 s.')"
wait_for "$metrics" "qova_polls_total\\{target=\"$site/\\?b\",verdict=\"good\"\\} [2-9]"
before=$(grep -o "target=\"$site/?b\",verdict=\"good\"} [0-9]*" "$metrics" | awk '{print $2}')

printf '%s\n' "$site/?b" "# a new one" "$site/?c" >"$E2E_TMP/sites"
kill -HUP "$monitor"
wait_for "$E2E_TMP/sites.out" "Sites re-read: 1 added, 1 removed, 2 monitored"
wait_for "$E2E_TMP/sites.out" "SUCCESS $site/\\?c "
sleep 1.2
polls_a=$(grep -c "SUCCESS $site/?a " "$E2E_TMP/sites.out")
sleep 1.5
check "removed site polled no more" "$polls_a" "$(grep -c "SUCCESS $site/?a " "$E2E_TMP/sites.out")"
check "still running after SIGHUP" yes "$(kill -0 "$monitor" 2>/dev/null && echo yes || echo no)"
wait_for "$metrics" "target=\"$site/\\?c\""
check "removed site gone from the metrics" 0 "$(grep -c "?a\"" "$metrics" || true)"
after=$(grep -o "target=\"$site/?b\",verdict=\"good\"} [0-9]*" "$metrics" | awk '{print $2}')
check "kept site kept its counts" yes "$([ "$after" -gt "$before" ] && echo yes || echo "no ($before then $after)")"

# A sites file that cannot be read again leaves the sites as they are.
rm "$E2E_TMP/sites"
kill -HUP "$monitor"
wait_for "$E2E_TMP/sites.err" "keeping the 2 sites monitored"
kill -TERM "$monitor"
status=0
wait "$monitor" || status=$?
check "exit status" 0 "$status"

# Without --sites, SIGHUP still stops the monitor, as a closing terminal does.
"$CLI" monitor "$good" "$slow" --interval 1s >"$E2E_TMP/hup.out" 2>&1 &
monitor=$!
wait_for "$E2E_TMP/hup.out" "SUCCESS $good "
kill -HUP "$monitor"
status=0
wait "$monitor" || status=$?
check "SIGHUP without a sites file stops it" 0 "$status"

expect "missing sites file" 3 "cannot read the sites file" -- "$CLI" monitor --sites "$E2E_TMP/none" --count 1
finish
