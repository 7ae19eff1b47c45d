#!/usr/bin/env bash
# Alerts a user can trust, with qova-cli monitor and a real SMTP server:
# - ConfirmCount 3: two failures and a recovery send nothing; three failures
#   send one alert, the polls RecheckSeconds apart;
# - a machine without a default route (a network namespace of its own) and a
#   reference address failing with the site: nothing mailed, the error log
#   says "Network unreachable", the episode stays closed.
source "$(dirname "$0")/lib.sh"

mails() { ls "$E2E_TMP/mail" | grep -c '\.eml$' || true; }

start_mail mail
"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
"$CLI" config set SMTPAlert ops@example.org >/dev/null
"$CLI" config set SMTPRecovery ops@example.org >/dev/null
"$CLI" config set SMTPEmail qova@example.org >/dev/null
"$CLI" config set ConfirmCount 3 >/dev/null
"$CLI" config set RecheckSeconds 5 >/dev/null
error_log="$XDG_DATA_HOME/Halvorind/QOVA/error.log"

# Two failures, then a good answer: nothing sent.
start_peer flaky /usr/bin/python3 "$E2E_DIR/sequence_site.py" 503,503,200
"$CLI" monitor "http://127.0.0.1:$PEER_PORT/" --interval 60s --count 3 >"$E2E_TMP/flaky.out"
check "two failures send nothing" 0 "$(mails)"
check "both failures logged" 2 "$(grep -c "Unexpected response 503 http://127.0.0.1:$PEER_PORT/" "$error_log")"

# Three failures: one alert, after the third, each poll 5 s after the last.
start_peer down /usr/bin/python3 "$E2E_DIR/sequence_site.py" 503
"$CLI" monitor "http://127.0.0.1:$PEER_PORT/" --interval 60s --count 3 >"$E2E_TMP/down.out"
check "three failures send one alert" 1 "$(mails)"
check "the alert comes with the third poll" "- - mailed" \
    "$(grep '^<' "$E2E_TMP/down.out" | sed -E 's/.*"Alert - [^"]*" (mailed).*/\1/; t; s/.*/-/' | xargs)"
gaps=$(/usr/bin/python3 - "$E2E_TMP/down.out" <<'PY'
import re, sys, datetime
times = [datetime.datetime.strptime(m, "%m/%d/%Y %H:%M:%S")
         for m in re.findall(r"^<([^>]+)>", open(sys.argv[1]).read(), re.M)]
print(" ".join("ok" if 4 <= (b - a).total_seconds() <= 7 else str(b - a)
               for a, b in zip(times, times[1:])))
PY
)
check "polls RecheckSeconds apart" "ok ok" "$gaps"
"$CLI" config set ConfirmCount 1 >/dev/null

# No default route: a network namespace with only the loopback. The site is
# out on the network; the mail server, on the loopback, would take any alert.
site="http://192.0.2.10/"
unshare -rn bash -c "ip link set lo up
    /usr/bin/python3 '$E2E_DIR/mail_server.py' --maildir '$E2E_TMP/mail' >'$E2E_TMP/ns-mail.port' &
    mail=\$!
    for _ in \$(seq 100); do [ -s '$E2E_TMP/ns-mail.port' ] && break; sleep 0.05; done
    '$CLI' config set SMTP 127.0.0.1:\$(head -n1 '$E2E_TMP/ns-mail.port') >/dev/null
    '$CLI' monitor '$site' --interval 5s --count 2; status=\$?
    kill -TERM \$mail; wait \$mail; exit \$status" \
    >"$E2E_TMP/offline.out" 2>&1 ||
    { echo "FAIL monitor in a namespace: $(cat "$E2E_TMP/offline.out")"; FAILURES=$((FAILURES + 1)); }
"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
check "offline: nothing mailed" 1 "$(mails)"
check "offline: logged as such" 2 "$(grep -c "Network unreachable: $site (no default route)" "$error_log")"
check "offline: no site failure logged" 0 "$(grep -c "Site unreachable: $site" "$error_log")"
check "offline: episode stays closed" "" "$(grep -o 'Alert' "$E2E_TMP/offline.out" | head -n1)"

# A local site in the same namespace is judged by itself: down is down.
local_site="http://127.0.0.1:$(free_port)/"
unshare -rn bash -c "ip link set lo up && '$CLI' monitor '$local_site' --count 1" >"$E2E_TMP/local.out" 2>&1 || true
check "a local site is never offline by route" 1 "$(grep -c "Site unreachable: $local_site" "$error_log")"

# The reference address fails together with the site: offline; once the
# reference answers, the same failure is the site's.
site="http://127.0.0.1:$(free_port)/"
"$CLI" config set ReferenceURL "http://127.0.0.1:$(free_port)/" >/dev/null
"$CLI" monitor "$site" --count 1 >"$E2E_TMP/reference.out"
check "reference down too: nothing mailed" 1 "$(mails)"
check "reference down too: logged" 1 "$(grep -c "Network unreachable: $site (reference http://127.0.0.1:[0-9]*/ failed too)" "$error_log")"
check "reference down too: kept offline, left out of uptime" "1 0 None" \
    "$("$CLI" report "$site" --json | /usr/bin/python3 -c 'import json, sys
r = json.load(sys.stdin)
print(r["offline"], r["down"], r["uptime_percent"])')"
start_peer reference /usr/bin/python3 "$E2E_DIR/sequence_site.py" 200
"$CLI" config set ReferenceURL "http://127.0.0.1:$PEER_PORT/" >/dev/null
"$CLI" monitor "$site" --count 1 >"$E2E_TMP/reference-up.out"
check "reference up: the site's alert" 2 "$(mails)"
"$CLI" config set ReferenceURL "" >/dev/null
check "an empty reference turns it off" "" "$("$CLI" config get ReferenceURL)"

finish
