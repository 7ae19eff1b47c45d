#!/usr/bin/env bash
# The system and user units pass systemd-analyze verify (pointed at the built
# qova-cli), and under systemd the monitor's lines carry no stamp of their own.
source "$(dirname "$0")/lib.sh"

# verify NAME UNIT [--user]: no error and not one warning.
verify() {
    local name=$1 unit=$2
    shift 2
    local dir="$E2E_TMP/units/$name"
    mkdir -p "$dir"
    sed "s|^ExecStart=/[^ ]*/qova-cli |ExecStart=$CLI |" "$unit" >"$dir/qova-monitor.service"
    check "$name unit runs the built qova-cli" 1 "$(grep -c "^ExecStart=$CLI monitor --sites " "$dir/qova-monitor.service")"
    local status=0
    systemd-analyze "$@" --man=no verify "$dir/qova-monitor.service" >"$dir/verify.out" 2>&1 || status=$?
    check "$name unit verified" "0 " "$status $(tr '\n' ' ' <"$dir/verify.out")"
}
verify system "$QOVA_BUILD/systemd/system/qova-monitor.service"
verify user "$QOVA_BUILD/systemd/user/qova-monitor.service" --user

for unit in system user; do
    file="$QOVA_BUILD/systemd/$unit/qova-monitor.service"
    check "$unit unit hardening" "NoNewPrivileges=yes PrivateTmp=yes ProtectSystem=strict Restart=on-failure" \
        "$(grep -E "^(NoNewPrivileges|ProtectSystem|PrivateTmp|Restart)=" "$file" | sort | xargs)"
done

start_site
url="http://127.0.0.1:$SITE_PORT/"
expect "stamped in a terminal" 0 "^<[0-9/]+ [0-9:]+> SUCCESS $url [0-9]+ms\$" \
    -- "$CLI" monitor "$url" --interval 1s --count 1
for variable in INVOCATION_ID JOURNAL_STREAM; do
    expect "no stamp with $variable" 0 "^SUCCESS $url [0-9]+ms\$" \
        -- env "$variable=1" "$CLI" monitor "$url" --interval 1s --count 1
done
expect "no stamp for many sites" 0 "^SUCCESS ${url}x [0-9]+ms\$" \
    -- env INVOCATION_ID=1 "$CLI" monitor "$url" "${url}x" --interval 1s --count 1
finish
