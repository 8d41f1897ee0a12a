#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job on the
# embedded default.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMAR_BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

# The embedded default: an SQLite demo database under $ZELMAR_HOME (default
# ~/.zelmar), made once; an existing one is left alone.
"$build/appserver/zelmar-demodata"

# The host program and the module's window come with a later stage of the
# project; until then the run shows what the library computes.
cat <<'MSG'

The contract-expiry module is not runnable yet: the host program and the
process form are still to come. What exists now is the runtime and dataset
layers, the library services and the application server (its demo database
is ready above; `build/appserver/daemon/zelmar-appserverd --help` serves it).
Running the formatting benchmarks instead.
MSG
"$build/bench/bench_formatting" --benchmark_min_time=0.05
