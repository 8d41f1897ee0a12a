#!/usr/bin/env bash
# Installs what the project needs, builds everything with the tests and runs
# them. Exit status is CTest's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMAR_BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DZELMAR_BUILD_BENCH=ON
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
