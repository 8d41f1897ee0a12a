#!/usr/bin/env bash
# The throw-away cluster of scripts/pg-cluster.sh starts wherever the build
# tree is: two trees under a folder of mode 0700 (a clone in root's home) run
# clusters at once, each reachable through its own connection.ini, and stop
# leaves nothing behind. Exit 77 (skipped) without the PostgreSQL binaries.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
script=$here/scripts/pg-cluster.sh
bindir=${ZELMAR_PG_BINDIR:-/usr/lib/postgresql/15/bin}
[ -x "$bindir/initdb" ] || { echo "no PostgreSQL binaries in $bindir"; exit 77; }

home=$(mktemp -d)
chmod 700 "$home"
trees=("$home/one/build/pg-cluster" "$home/two/build/pg-cluster")
cleanup() {
  for tree in "${trees[@]}"; do "$script" stop "$tree" >/dev/null 2>&1 || true; done
  rm -rf "$home"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

setting() {
  sed -n "s/^$2=//p" "$1/connection.ini"
}

for tree in "${trees[@]}"; do
  "$script" start "$tree" || fail "start in $tree"
  [ -f "$tree/connection.ini" ] || fail "no connection.ini in $tree"
done

servers=()
for tree in "${trees[@]}"; do
  server=$(setting "$tree" Server)
  case $server in "$home"/*) fail "the cluster of $tree lives under the private folder $home" ;; esac
  answer=$(psql -X -q -At -h "$server" -p "$(setting "$tree" Port)" -U "$(setting "$tree" User_Name)" \
    -d "$(setting "$tree" Database)" -c "select 40 + 2") || fail "cannot connect to the cluster of $tree"
  [ "$answer" = 42 ] || fail "the cluster of $tree answered '$answer'"
  servers+=("$server")
done
[ "${servers[0]}" != "${servers[1]}" ] || fail "both trees share the cluster folder ${servers[0]}"

for i in 0 1; do
  "$script" stop "${trees[$i]}" || fail "stop in ${trees[$i]}"
  [ ! -e "${trees[$i]}" ] || fail "stop left ${trees[$i]}"
  [ ! -e "${servers[$i]}" ] || fail "stop left ${servers[$i]}"
done

# Run as root, a private folder the cluster's account cannot reach is still
# refused with a message that says what to do.
if [ "$(id -u)" -eq 0 ]; then
  if output=$(ZELMAR_PG_TMPDIR=$home "$script" start "${trees[0]}" 2>&1); then
    fail "a cluster folder under $home (mode 0700) was accepted"
  fi
  case $output in
    *"the postgres account cannot reach"*"ZELMAR_PG_TMPDIR"*) ;;
    *) fail "unexpected message: $output" ;;
  esac
fi
echo "pg-cluster.sh: passed"
