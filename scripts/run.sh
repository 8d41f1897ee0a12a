#!/usr/bin/env bash
# Installs what the project needs, builds it and, on the embedded default (an
# SQLite demo database and the application server in-process), starts the
# host program with the contract-expiry module when there is a display, or
# runs the notice process without one (zelmar-run). Arguments go to that
# program (see `build/apps/zelmar-host --help`, `build/apps/zelmar-run --help`).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMAR_BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"

# The programs only: the tests and benchmarks are the test command's.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DZELMAR_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"

# The embedded default: an SQLite demo database under $ZELMAR_HOME (default
# ~/.zelmar) with the server settings and the demo user's session
# (Version/Sesion.ini), made once; an existing one is left alone.
"$build/appserver/zelmar-demodata"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # No screen (and no platform asked for): the main job without one. The contract-expiry list of the
  # session's company from today to 30 days ahead goes to the outbox (or the
  # mail server of Servidor.ini); what was sent is printed, and a second run
  # sends nothing new. Arguments go to zelmar-run (--simulate, --desde, ...).
  exec "$build/apps/zelmar-run" --lista vencimiento "$@"
fi
exec "$build/apps/zelmar-host" "$@"
