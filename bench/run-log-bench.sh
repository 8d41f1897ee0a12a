#!/usr/bin/env bash
# Runs bench_log against SQLite and a throw-away PostgreSQL cluster.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMAR_BUILD_DIR:-$here/build}
cluster=$build/pg-bench-log
"$here/scripts/pg-cluster.sh" start "$cluster" >/dev/null
trap '"$here/scripts/pg-cluster.sh" stop "$cluster"' EXIT
ZELMAR_PG_CONFIG=$cluster/connection.ini "$build/bench/bench_log" "$@"
