#!/usr/bin/env bash
# The same real-world sites as the probe's table, polled once each by
# qova-cli monitor: its terminal line gives the verdict and the reason.
source "$(dirname "$0")/lib.sh"

start_site
site="http://127.0.0.1:$SITE_PORT"
closed=$(free_port)
# A slow site gets its threshold plus 10 s, so the stalled rows end after 10.5 s.
"$CLI" config set SMTPWarn 500 >/dev/null
"$CLI" config set ProbeTimeout 1 >/dev/null
expect "ProbeTimeout range" 3 "1 and 3600|1 to 3600|between" -- "$CLI" config set ProbeTimeout 0

poll() { # NAME WANTED_REGEX ADDRESS
    expect "$1" 0 "$2" -- "$CLI" monitor "$3" --count 1
}
q() { sed 's/[][\.*^$?+(){}|/]/\\&/g' <<<"$1"; }

poll "fragment never sent" "SUCCESS $(q "$site/page#top") [0-9]+ms\$" "$site/page#top"
poll "space encoded" "SUCCESS $(q "$site/a b") [0-9]+ms\$" "$site/a b"
poll "query right after the host" "SUCCESS $(q "$site?x=1") " "$site?x=1"
poll "credentials, password hidden" "SUCCESS http://ops:\*\*\*@127\.0\.0\.1:$SITE_PORT/auth [0-9]+ms\$" \
    "http://ops:s3cret@127.0.0.1:$SITE_PORT/auth"
poll "HTTP/1.1 holding the connection" "SUCCESS $(q "$site/hold?ms=30000") [0-9]+ms\$" \
    "$site/hold?ms=30000"
poll "status line then a stall" "Site unreachable: $(q "$site/stall?ms=30000") \(answer incomplete\)" \
    "$site/stall?ms=30000"
poll "301 not followed" "Unexpected response 301 $(q "$site/moved")" "$site/moved"
poll "refused" "Site unreachable: http://127\.0\.0\.1:$closed/ \(connection refused\)" \
    "http://127.0.0.1:$closed/"
poll "name not found" "Site unreachable: http://qova-no-such-host\.invalid/ \(name not found\)" \
    "http://qova-no-such-host.invalid/"
poll "bad address" "Site unreachable: http://exa mple\.com/ \(bad address\)" "http://exa mple.com/"

logs="$XDG_DATA_HOME/Halvorind/QOVA"
leaks=$( (cat "$logs"/*.log; "$CLI" monitor "http://ops:s3cret@127.0.0.1:$SITE_PORT/auth" --count 1) 2>&1 |
    grep -c s3cret || true)
if [ "$leaks" != 0 ]; then
    echo "FAIL the password reached a log or the terminal"
    FAILURES=$((FAILURES + 1))
else
    echo "ok   the password reached no log and no terminal line"
fi
finish
