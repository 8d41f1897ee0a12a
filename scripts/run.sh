#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the main job on the
# embedded default.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMAR_BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

# The host program and the module's window come with a later stage of the
# project; until then the run shows what the library computes.
cat <<'MSG'
The contract-expiry module is not runnable yet: the host program, the process
form and the application server are still to come. What exists now is the
runtime layer and the calendar, time and number services; running their
benchmarks instead.
MSG
"$build/bench/bench_formatting" --benchmark_min_time=0.05
