#!/usr/bin/env bash
# qova-cli monitor's mail against real SMTP servers on 127.0.0.1. An alert's
# episode is recorded the moment the server takes the message: a monitor
# killed while the server keeps it waiting for the goodbye (QUIT) must not send
# the same alert again when it starts anew. A notice's terminal line shows the
# server's reply on one line and says plainly when no mail server is set.
source "$(dirname "$0")/lib.sh"

maildir="$E2E_TMP/mail"
start_mail mail --silent-quit
"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
"$CLI" config set SMTPAlert ops@example.org >/dev/null
"$CLI" config set SMTPEmail qova@example.org >/dev/null

closed=$(free_port)
url="http://127.0.0.1:$closed/"

"$CLI" monitor "$url" --interval 1s >"$E2E_TMP/first.out" 2>&1 &
monitor=$!
for _ in $(seq 200); do
    [ -e "$maildir/quit.1" ] && break
    sleep 0.05
done
check "the server took the alert and waits on QUIT" yes "$([ -e "$maildir/quit.1" ] && echo yes || echo no)"
kill -KILL "$monitor"
wait "$monitor" 2>/dev/null || true
check "episode recorded before the goodbye" 1 "$(value "$url" Warned 0)"

"$CLI" monitor "$url" --interval 1s --count 2 >"$E2E_TMP/second.out" 2>&1
check "no second alert after the restart" "1.eml" "$(cd "$maildir" && ls *.eml | xargs)"

# The notice's terminal line: the server's refusal on one line, without its
# line end; and a warning with no server set says so plainly.
start_mail refusing --refuse nobody@example.org
"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
"$CLI" config set SMTPAlert nobody@example.org >/dev/null
other="http://127.0.0.1:$closed/other"
expect "refusal on the notice line" 0 \
    "\"Alert - $other\" not mailed to nobody@example.org: failed at RCPT TO: 550 5\.1\.1 <nobody@example.org>: no such user here\$" \
    -- "$CLI" monitor "$other" --interval 1s --count 1

start_site --delay-ms 300,300
/usr/bin/python3 - "$QOVA_SETTINGS" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("DELETE FROM profile WHERE section = 'Settings' AND name = 'SMTP'")
db.commit()
PY
"$CLI" config set SMTPWarn 100 >/dev/null
expect "warning without a server" 0 \
    "\"Warning - http://127.0.0.1:$SITE_PORT/\" not mailed to nobody@example.org: no mail server is set\$" \
    -- "$CLI" monitor "http://127.0.0.1:$SITE_PORT/" --interval 1s --count 1

# A mail server set while the monitor runs counts from its next poll on.
"$CLI" monitor "http://127.0.0.1:$SITE_PORT/" --interval 1s --count 3 >"$E2E_TMP/late.out" 2>&1 &
monitor=$!
for _ in $(seq 200); do
    grep -q "no mail server is set" "$E2E_TMP/late.out" && break
    sleep 0.05
done
"$CLI" config set SMTPAlert ops@example.org >/dev/null
"$CLI" config set SMTP "127.0.0.1:$(head -n1 "$E2E_TMP/refusing.port")" >/dev/null
wait "$monitor"
check "a server set while it runs is used" yes \
    "$(grep -q '"Warning - http://127.0.0.1:'"$SITE_PORT"'/" mailed to ops@example.org' "$E2E_TMP/late.out" && echo yes || echo no)"
finish
