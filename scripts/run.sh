#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the host program with
# the contract-expiry module on the embedded default (an SQLite demo
# database and the application server in-process). Arguments go to the host
# program (see `build/apps/zelmar-host --help`; --screenshot FILE runs it
# unattended).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELMAR_BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

# The embedded default: an SQLite demo database under $ZELMAR_HOME (default
# ~/.zelmar) with the server settings and the demo user's session
# (Version/Sesion.ini), made once; an existing one is left alone.
"$build/appserver/zelmar-demodata"

host=("$build/apps/zelmar-host" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # No screen: a virtual one, so the program runs the same way.
  exec xvfb-run -a -s "-screen 0 1024x768x24" "${host[@]}"
fi
exec "${host[@]}"
