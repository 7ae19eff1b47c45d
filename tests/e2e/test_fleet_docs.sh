#!/usr/bin/env bash
# The fleet's Prometheus configuration and alerting rules in docs/fleet are
# valid, and the rules fire when and as they say.
source "$(dirname "$0")/lib.sh"

fleet="$QOVA_SOURCE/docs/fleet"
cp "$fleet"/* "$E2E_TMP/"
cd "$E2E_TMP"
for step in "check config prometheus.yml" "check rules qova-alerts.yml" "test rules qova-alerts.test.yml"; do
    # shellcheck disable=SC2086
    if promtool $step >"$E2E_TMP/out" 2>&1; then
        echo "ok   promtool $step"
    else
        echo "FAIL promtool $step:"
        cat "$E2E_TMP/out"
        FAILURES=$((FAILURES + 1))
    fi
done
finish
