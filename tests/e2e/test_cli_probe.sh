#!/usr/bin/env bash
# qova-cli probe against real servers on 127.0.0.1: its line, its JSON and its exit status.
source "$(dirname "$0")/lib.sh"

start_site
plain=$SITE_PORT
make_ca "$E2E_TMP/ca"
start_site --cert "$E2E_TMP/ca/server.pem" --key "$E2E_TMP/ca/server.key"
secure=$SITE_PORT
closed=$(free_port)
site="http://127.0.0.1:$plain"

expect "200" 0 "^200 [0-9]+ms http://127.0.0.1:$plain/\$" -- "$CLI" probe "$site/"
expect "capital scheme" 0 "^200 [0-9]+ms HTTP://" -- "$CLI" probe "HTTP://127.0.0.1:$plain/"
expect "bare host needs Host header" 0 "^200 " -- "$CLI" probe "127.0.0.1:$plain"
expect "404" 2 "^404 [0-9]+ms " -- "$CLI" probe "$site/missing"
expect "closed port" 2 "^unreachable http://127.0.0.1:$closed/ \(connection refused\)\$" -- \
    "$CLI" probe "http://127.0.0.1:$closed/"
expect "slow 200" 1 "^200 [0-9]+ms " -- "$CLI" probe "$site/slow?ms=300" --warn 100
expect "slow within threshold" 0 "^200 " -- "$CLI" probe "$site/slow?ms=100" --warn 5000
SSL_CERT_FILE="$E2E_TMP/ca/ca.pem" expect "https, local CA" 0 "^200 [0-9]+ms https://localhost" -- \
    "$CLI" probe "https://localhost:$secure/"
expect "https, untrusted" 2 "^unreachable .*\(certificate not trusted\)" -- \
    "$CLI" probe "https://localhost:$secure/"

# Each real-world behaviour: the verdict and the reason from --json, within its limit.
json_row() { # NAME EXIT VERDICT REASON_CODE ADDRESS [ARGS]
    local name=$1 status=$2 verdict=$3 reason=$4
    shift 4
    local start=$SECONDS
    expect "$name" "$status" "\"verdict\":\"$verdict\",.*\"reason_code\":\"$reason\"" -- \
        "$CLI" probe "$@" --json --timeout 2
    check "$name within its limit" yes "$([ $((SECONDS - start)) -le 4 ] && echo yes || echo no)"
}
json_row "fragment never sent" 0 good "" "$site/page#top"
json_row "space encoded" 0 good "" "$site/a b"
json_row "query right after the host" 0 good "" "$site?x=1"
json_row "query after host:port" 0 good "" "127.0.0.1:$plain?x=1"
json_row "credentials as basic auth" 0 good "" "http://ops:s3cret@127.0.0.1:$plain/auth"
json_row "HTTP/1.1 holding the connection" 0 good "" "$site/hold?ms=30000"
json_row "chunked holding the connection" 0 good "" "$site/chunked?ms=30000"
json_row "status line then a stall" 2 unreachable incomplete "$site/stall?ms=30000"
json_row "headers that never end" 2 unreachable incomplete "$site/headers?ms=30000"
json_row "301 not followed" 2 unexpected "" "$site/moved"
json_row "503" 2 unexpected "" "$site/down"
json_row "refused" 2 unreachable refused "http://127.0.0.1:$closed/"
json_row "name not found" 2 unreachable dns "http://qova-no-such-host.invalid/"
json_row "untrusted" 2 unreachable cert-untrusted "https://localhost:$secure/"

out=$("$CLI" probe "http://ops:s3cret@127.0.0.1:$plain/auth" --json)
check "password never printed" 0 "$(grep -c s3cret <<<"$out" || true)"
check "password masked" 1 "$(grep -c 'ops:\*\*\*@' <<<"$out" || true)"
SSL_CERT_FILE="$E2E_TMP/ca/ca.pem" expect "certificate in JSON" 0 \
    '"certificate":\{"not_after":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z","days_left":[12]\}' -- \
    "$CLI" probe "https://localhost:$secure/" --json
SSL_CERT_FILE="$E2E_TMP/ca/ca.pem" expect "-v table" 0 "appconnect +[0-9.]+ ms" -- \
    "$CLI" probe "https://localhost:$secure/" -v
expect "-v names the certificate" 0 "certificate +- *\$" -- "$CLI" probe "$site/" -v

# A hostile status never reaches the terminal raw: C0 and UTF-8-encoded C1 become "?".
out=$("$CLI" probe "$site/evil" || true)
check "escape shown as ?" "200?[2J?OK" "${out%% *}"
check "no raw escape" 0 "$(printf '%s' "$out" | grep -c $'\x1b' || true)"

expect "bad address" 3 "not a web address" -- "$CLI" probe "http://exa mple.com/"
expect "no address" 3 "usage" -- "$CLI" probe
expect "bad --warn" 3 "warn" -- "$CLI" probe "$site/" --warn x
expect "bad --timeout" 3 "timeout" -- "$CLI" probe "$site/" --timeout 0
expect "help" 0 "usage: qova-cli probe" -- "$CLI" probe --help
expect "top-level help" 0 "probe URL" -- "$CLI" --help
check "no store created without --warn" no "$([ -e "$QOVA_SETTINGS" ] && echo yes || echo no)"
finish
