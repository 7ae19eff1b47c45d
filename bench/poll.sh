#!/usr/bin/env bash
# The cost of one poll beyond the probe, with a store of 10,000 address
# sections kept on a disk-backed folder (not a RAM disk, and not the build
# folder: it is removed afterwards), next to the probe and curl.
set -euo pipefail
build=$1
tmp=$(mktemp -d "${POLL_BENCH_DIR:-/var/tmp}/qova-poll-bench-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
TMPDIR="$tmp" "$build/bench/poll_bench" 300
