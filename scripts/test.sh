#!/usr/bin/env bash
# Installs what the project needs, builds everything with the tests and runs
# them. Then, as a second step, builds the platform and application-server
# tests for Debug with AddressSanitizer and UndefinedBehaviorSanitizer in a
# folder of their own (ZELMAR_SANITIZE_BUILD_DIR, by default the build folder
# with "-sanitize" after it) and runs them there; ZELMAR_SANITIZE_STEP=0
# leaves that step out. Exit status is the first failing step's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMAR_BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DZELMAR_BUILD_BENCH=ON
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300

if [[ ${ZELMAR_SANITIZE_STEP:-1} == 0 ]]; then
  exit 0
fi
sanitize_build=${ZELMAR_SANITIZE_BUILD_DIR:-$build-sanitize}
# The first error ends the program with its report; the test discovery at
# build time runs the executables too, so the options hold for both.
export ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp:print_suppressions=0
cmake -S "$here" -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
  -DZELMAR_BUILD_BENCH=OFF -DZELMAR_SANITIZE=address,undefined "-DZELMAR_TEST_FOLDERS=platform;appserver"
cmake --build "$sanitize_build" --parallel "$(nproc)" --target zelmar_tests
ctest --test-dir "$sanitize_build" --output-on-failure --parallel "$(nproc)" --timeout 600
