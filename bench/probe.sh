#!/usr/bin/env bash
# The probe's phases, wall and CPU time and peak memory, QOVA next to curl.
set -euo pipefail
build=$1
"$build/bench/probe_bench" "$build/src/cli/qova-cli"
