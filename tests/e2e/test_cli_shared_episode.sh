#!/usr/bin/env bash
# Two qova-cli monitors polling one address through an outage share its
# episode: one alert and one recovery in all, even with a mail server slow
# enough that both see the failure while the first alert is still on its way.
source "$(dirname "$0")/lib.sh"

# A site that answers every request with the status held in a file.
cat >"$E2E_TMP/switch_site.py" <<'PY'
import socket, sys
status_file = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
print(server.getsockname()[1], flush=True)
while True:
    conn, _ = server.accept()
    conn.settimeout(5)
    try:
        conn.recv(65536)
        status = open(status_file).read().strip()
        conn.sendall(b"HTTP/1.0 %s X\r\nContent-Length: 2\r\n\r\nok" % status.encode())
    except OSError:
        pass
    conn.close()
PY

# wait_for_mail SUBJECT: waits up to 20 s for a mail with that subject.
wait_for_mail() {
    for _ in $(seq 200); do
        grep -aqs "^Subject: $1" "$E2E_TMP/mail/"*.eml && return 0
        sleep 0.1
    done
    return 1
}

count_mails() {
    grep -als "^Subject: $1" "$E2E_TMP/mail/"*.eml | wc -l
}

start_mail mail --data-delay 2
"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
"$CLI" config set SMTPAlert ops@example.org >/dev/null
"$CLI" config set SMTPRecovery ops@example.org >/dev/null
"$CLI" config set SMTPEmail qova@example.org >/dev/null

echo 200 >"$E2E_TMP/status"
start_peer site /usr/bin/python3 "$E2E_TMP/switch_site.py" "$E2E_TMP/status"
url="http://127.0.0.1:$PEER_PORT/"

monitors=()
for n in 1 2; do
    "$CLI" monitor "$url" --interval 1s >"$E2E_TMP/monitor$n.out" 2>&1 &
    monitors+=($!)
    E2E_PIDS+=($!)
done
sleep 2

echo 503 >"$E2E_TMP/status"
wait_for_mail "Alert - $url" || echo "no alert came"
# Both monitors poll the failing site several times while the alert waits
# for the server's reply and after.
sleep 5
echo 200 >"$E2E_TMP/status"
wait_for_mail "Recovery - $url" || echo "no recovery came"
sleep 5

for pid in "${monitors[@]}"; do
    kill -TERM "$pid"
done
for pid in "${monitors[@]}"; do
    wait "$pid" || true
done

check "one alert" 1 "$(count_mails "Alert - $url")"
check "one recovery" 1 "$(count_mails "Recovery - $url")"
check "both monitors saw the outage" 2 "$(grep -l "Unexpected response 503" "$E2E_TMP"/monitor*.out | wc -l)"
finish
