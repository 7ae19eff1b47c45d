# Shared by the end-to-end tests: temporary folders, servers on 127.0.0.1 and checks.
set -euo pipefail

E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/qova-e2e-XXXXXX")
E2E_PIDS=()
cleanup() {
    for pid in "${E2E_PIDS[@]:-}"; do
        [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    done
    rm -rf "$E2E_TMP"
}
trap cleanup EXIT

export QOVA_SETTINGS="$E2E_TMP/settings.db"
export XDG_DATA_HOME="$E2E_TMP/data"
export XDG_CONFIG_HOME="$E2E_TMP/config"
export XDG_STATE_HOME="$E2E_TMP/state"
export XDG_RUNTIME_DIR="$E2E_TMP/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

CLI="$QOVA_BUILD/src/cli/qova-cli"
E2E_DIR="$QOVA_SOURCE/tests/e2e"

# start_peer NAME COMMAND...: starts a server that prints its port, sets PEER_PORT.
start_peer() {
    local name=$1
    shift
    "$@" >"$E2E_TMP/$name.port" 2>"$E2E_TMP/$name.log" &
    E2E_PIDS+=($!)
    for _ in $(seq 100); do
        [ -s "$E2E_TMP/$name.port" ] && break
        sleep 0.05
    done
    PEER_PORT=$(head -n1 "$E2E_TMP/$name.port")
    [ -n "$PEER_PORT" ] || { echo "$name did not start"; exit 1; }
}

# start_site [ARGS]: starts http_site.py, sets SITE_PORT.
start_site() {
    start_peer "site.$RANDOM" /usr/bin/python3 "$E2E_DIR/http_site.py" "$@"
    SITE_PORT=$PEER_PORT
}

# start_mail NAME [ARGS]: starts mail_server.py storing into $E2E_TMP/NAME, sets MAIL_PORT.
start_mail() {
    local name=$1
    shift
    mkdir -p "$E2E_TMP/$name"
    start_peer "$name" /usr/bin/python3 "$E2E_DIR/mail_server.py" --maildir "$E2E_TMP/$name" "$@"
    MAIL_PORT=$PEER_PORT
}

# free_port: a loopback port nothing listens on (closed, until someone takes it).
free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# value SECTION NAME [DEFAULT]: a value of the store, as the programs read it.
value() {
    /usr/bin/python3 - "$QOVA_SETTINGS" "$1" "$2" "${3:-}" <<'PY'
import sqlite3, sys
path, section, name, default = sys.argv[1:]
row = sqlite3.connect(path).execute(
    "SELECT value FROM profile WHERE section = ? AND name = ?", (section, name)).fetchone()
value = default if row is None else row[0]
print(value.decode() if isinstance(value, bytes) else value)
PY
}

# wait_until TENTHS COMMAND...: true once COMMAND succeeds within the time.
wait_until() {
    local tenths=$1
    shift
    for _ in $(seq "$tenths"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
running() { kill -0 "$1" 2>/dev/null; }

# make_ca DIR: a throwaway CA and a server certificate for 127.0.0.1 and localhost.
make_ca() {
    local dir=$1
    mkdir -p "$dir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj "/CN=QOVA e2e CA" -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
        -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$dir/ext.cnf"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
        -CAcreateserial -days 2 -extfile "$dir/ext.cnf" -out "$dir/server.pem" 2>/dev/null
}

FAILURES=0
# check NAME WANTED ACTUAL
check() {
    if [ "$2" == "$3" ]; then
        echo "ok   $1: $3"
    else
        echo "FAIL $1: got '$3', wanted '$2'"
        FAILURES=$((FAILURES + 1))
    fi
}

# expect NAME WANTED_STATUS WANTED_OUTPUT_REGEX -- COMMAND...
expect() {
    local name=$1 want_status=$2 want_out=$3
    shift 4
    local out status=0
    out=$("$@" 2>&1) || status=$?
    if [ "$status" -ne "$want_status" ] || ! grep -Eq -- "$want_out" <<<"$out"; then
        echo "FAIL $name: exit $status (wanted $want_status), output: $out (wanted /$want_out/)"
        FAILURES=$((FAILURES + 1))
    else
        echo "ok   $name: ${out%%$'\n'*}"
    fi
}

finish() {
    [ "$FAILURES" -eq 0 ] || { echo "$FAILURES failed"; exit 1; }
}
