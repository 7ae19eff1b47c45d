#!/usr/bin/env bash
# /metrics of a qova-cli monitor with several sites, scraped by a real
# Prometheus on loopback every second: its query API reports probe_success of
# each site with the right value, the exposition passes promtool, and a
# password in an address never reaches a scraper.
source "$(dirname "$0")/lib.sh"

start_site
site="http://127.0.0.1:$SITE_PORT"
down="http://127.0.0.1:$(free_port)/"
printf '%s\n' "# three local sites" "$site/" "$site/missing" "$down" >"$E2E_TMP/sites"
secret="http://watcher:s3cret@127.0.0.1:$(free_port)/"

port=$(free_port)
"$CLI" monitor --sites "$E2E_TMP/sites" "$secret" --metrics "$port" --interval 1s \
    >"$E2E_TMP/monitor.out" 2>&1 &
E2E_PIDS+=($!)
metrics="http://127.0.0.1:$port/metrics"
for _ in $(seq 200); do
    [ "$(curl -s "$metrics" | grep -c '^probe_success{')" -eq 4 ] && break
    sleep 0.1
done
curl -s "$metrics" >"$E2E_TMP/metrics.txt"
check "every site in the exposition" 4 "$(grep -c '^probe_success{' "$E2E_TMP/metrics.txt")"
check "content type" "text/plain; version=0.0.4; charset=utf-8" \
    "$(curl -s -o /dev/null -w '%{content_type}' "$metrics")"
if promtool check metrics <"$E2E_TMP/metrics.txt" >"$E2E_TMP/promtool.out" 2>&1; then
    echo "ok   promtool check metrics"
else
    echo "FAIL promtool check metrics:"
    cat "$E2E_TMP/promtool.out"
    FAILURES=$((FAILURES + 1))
fi
check "password masked" 1 "$(grep -c '^probe_success{target="http://watcher:\*\*\*@127' "$E2E_TMP/metrics.txt")"
check "password never served" 0 "$(grep -c s3cret "$E2E_TMP/metrics.txt" || true)"
check "other paths" "404 405" "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/x") $(curl -s -o /dev/null -w '%{http_code}' -X POST -d x=1 "$metrics")"

# A real Prometheus, scraping every second.
pport=$(free_port)
cat >"$E2E_TMP/prometheus.yml" <<EOF2
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: qova
    static_configs:
      - targets: ["127.0.0.1:$port"]
EOF2
/usr/bin/prometheus --config.file="$E2E_TMP/prometheus.yml" --storage.tsdb.path="$E2E_TMP/tsdb" \
    --web.listen-address="127.0.0.1:$pport" >"$E2E_TMP/prometheus.log" 2>&1 &
E2E_PIDS+=($!)
query="http://127.0.0.1:$pport/api/v1/query?query=probe_success"
values=""
for _ in $(seq 120); do
    values=$(curl -s "$query" | /usr/bin/python3 -c '
import json, sys
try:
    result = json.load(sys.stdin)["data"]["result"]
except Exception:
    sys.exit(0)
for r in sorted(result, key=lambda r: r["metric"]["target"]):
    print(r["metric"]["target"], r["metric"]["job"], r["value"][1])
' 2>/dev/null || true)
    [ "$(grep -c . <<<"$values")" -eq 4 ] && break
    sleep 0.5
done
check "Prometheus: good site up" "$site/ qova 1" "$(grep -F "$site/ " <<<"$values")"
check "Prometheus: 404 site down" "$site/missing qova 0" "$(grep -F "$site/missing " <<<"$values")"
check "Prometheus: closed port down" "$down qova 0" "$(grep -F "$down " <<<"$values")"
check "Prometheus: masked target" 1 "$(grep -c '^http://watcher:\*\*\*@127.0.0.1:[0-9]*/ qova 0$' <<<"$values")"
up=$(curl -s "http://127.0.0.1:$pport/api/v1/query?query=up" | grep -o '"value":\[[^]]*\]' | grep -o '"1"' || true)
check "Prometheus: the monitor itself scraped" '"1"' "$up"
[ "$FAILURES" -eq 0 ] || tail -n 20 "$E2E_TMP/prometheus.log"

# One site, as before, with a text file for a collector.
expect "one site with --textfile" 0 "SUCCESS $site/ " \
    -- "$CLI" monitor "$site/" --interval 1s --count 2 --textfile "$E2E_TMP/one.prom"
check "text file written whole" "probe_success{target=\"$site/\"} 1|qova_polls_total{target=\"$site/\",verdict=\"good\"} 2" \
    "$(grep -E '^(probe_success|qova_polls_total.*good)' "$E2E_TMP/one.prom" | paste -sd'|')"
check "no temporary file left" 1 "$(ls "$E2E_TMP" | grep -c '^one.prom')"
expect "a port taken" 3 "cannot listen on 127.0.0.1:$port" -- "$CLI" monitor "$site/" --metrics "$port" --count 1
expect "a bad listen address" 3 "--metrics takes \[HOST:\]PORT" -- "$CLI" monitor "$site/" --metrics ::1:80 --count 1
finish
