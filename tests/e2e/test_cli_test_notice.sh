#!/usr/bin/env bash
# qova-cli test-notice on every channel set up, and qova-cli monitor posting its
# alert to a webhook, against a real SMTP server and an HTTP receiver on 127.0.0.1.
source "$(dirname "$0")/lib.sh"

# Keeps each POST's headers and body as DIR/N.txt and answers with STATUS.
cat >"$E2E_TMP/receiver.py" <<'PY'
import http.server, itertools, sys
folder, status = sys.argv[1], int(sys.argv[2])
count = itertools.count(1)
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open("%s/%d.txt" % (folder, next(count)), "wb") as f:
            f.write(bytes(self.headers) + b"\n" + body)
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY

expect "nothing set up" 1 "^mail: not sent \(no mail server set\)$" -- "$CLI" test-notice

mkdir -p "$E2E_TMP/hook" "$E2E_TMP/broken"
start_mail mail
"$CLI" config set SMTP "127.0.0.1:$MAIL_PORT" >/dev/null
"$CLI" config set SMTPAlert ops@example.org >/dev/null
"$CLI" config set SMTPEmail qova@example.org >/dev/null
start_peer hook /usr/bin/python3 "$E2E_TMP/receiver.py" "$E2E_TMP/hook" 200
hook="http://127.0.0.1:$PEER_PORT/notify"
"$CLI" config set WebhookURL "$hook" >/dev/null

expect "every channel" 0 "^webhook: delivered$" -- "$CLI" test-notice
check "test mail" "Subject: Test - QOVA" "$(grep -a '^Subject:' "$E2E_TMP/mail/1.eml" | tr -d '\r')"
check "test POST" '"kind": "test", "address": "", "subject": "Test - QOVA"' \
    "$(grep -o '"kind": "test", "address": "", "subject": "Test - QOVA"' "$E2E_TMP/hook/1.txt")"

start_peer broken /usr/bin/python3 "$E2E_TMP/receiver.py" "$E2E_TMP/broken" 500
"$CLI" config set WebhookURL "http://127.0.0.1:$PEER_PORT/" >/dev/null
expect "a refusing receiver" 1 "webhook: failed \(HTTP 500\)" -- "$CLI" test-notice

# The monitor's alert goes to the webhook as text, and its line says so.
"$CLI" config set WebhookURL "$hook" >/dev/null
"$CLI" config set WebhookFormat text >/dev/null
closed=$(free_port)
site="http://127.0.0.1:$closed/"
expect "monitor posts the alert" 0 "\"Alert - $site\" mailed to ops@example.org; webhook alert delivered" \
    -- "$CLI" monitor "$site" --count 1
check "text POST title" "Title: Alert - $site" "$(grep -a '^Title:' "$E2E_TMP/hook/2.txt" | tr -d '\r')"
check "text POST body" "Site unreachable on" "$(grep -ao 'Site unreachable on' "$E2E_TMP/hook/2.txt" | head -n1)"

finish
