#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for the database tests.
#
#   pg-cluster.sh start DIR   creates the cluster, starts it and writes
#                             DIR/connection.ini (section [PG]: Driver,
#                             Database, Server, Port, User_Name, Password)
#   pg-cluster.sh stop DIR    shuts it down and removes DIR and the cluster
#
# The cluster itself (data, logs and the unix socket) lives in a private
# folder under /tmp named after DIR, so that several build trees can test at
# once, and owned by the account that runs the server: run as root, that is
# the "postgres" account (initdb refuses to run as root), which often cannot
# reach DIR (a clone in root's home, mode 0700). ZELMAR_PG_TMPDIR puts the
# private folder elsewhere. The server listens on the socket only (no TCP),
# with fsync off. CTest starts and stops it around the database tests; to run
# a test binary by hand, start it yourself and export
# ZELMAR_PG_CONFIG=DIR/connection.ini.
set -euo pipefail

bindir=${ZELMAR_PG_BINDIR:-/usr/lib/postgresql/15/bin}
tmpbase=${ZELMAR_PG_TMPDIR:-/tmp}
port=5432
database=zelmar_test

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
action=$1
dir=$(realpath -m "$2")
# Unix socket paths are limited to about 100 bytes: keep the folder short.
run=$(realpath -m "$tmpbase")/zelmar-pg-$(printf '%s' "$dir" | md5sum | cut -c1-12)
data=$run/data

if [ "$(id -u)" -eq 0 ]; then
  as_root=1
  owner=postgres
  as_owner() { runuser -u postgres -- "$@"; }
else
  as_root=0
  owner=$(id -un)
  as_owner() { "$@"; }
fi

stop_server() {
  # $dir/data: where clusters lived before they moved to the private folder.
  local d
  for d in "$data" "$dir/data"; do
    if [ -f "$d/postmaster.pid" ]; then
      as_owner "$bindir/pg_ctl" -D "$d" -m fast -w -t 30 stop >/dev/null 2>&1 \
        || as_owner "$bindir/pg_ctl" -D "$d" -m immediate -w -t 30 stop >/dev/null 2>&1 \
        || true
    fi
  done
}

case $action in
start)
  [ -x "$bindir/initdb" ] || { echo "PostgreSQL binaries not found in $bindir (scripts/install-deps.sh installs them)" >&2; exit 1; }
  if [ $((${#run} + 20)) -gt 100 ]; then
    echo "the socket folder $run is too long for a unix socket; set ZELMAR_PG_TMPDIR to a shorter folder" >&2
    exit 1
  fi
  # A cluster left behind by an interrupted run goes first.
  stop_server
  rm -rf "$dir" "$run"
  mkdir -p "$dir"
  # Not -p: a folder someone else made in the meantime is not ours to use.
  if ! mkdir -m 700 "$run"; then
    echo "cannot create the private cluster folder $run" >&2
    exit 1
  fi
  if [ "$as_root" -eq 1 ]; then
    chown postgres:postgres "$run"
    if ! runuser -u postgres -- test -w "$run"; then
      rm -rf "$run"
      echo "the postgres account cannot reach $run; set ZELMAR_PG_TMPDIR to a folder whose parents are readable by all" >&2
      exit 1
    fi
  fi

  as_owner "$bindir/initdb" -D "$data" -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$run/initdb.log" 2>&1 \
    || { cat "$run/initdb.log" >&2; exit 1; }
  if ! as_owner "$bindir/pg_ctl" -D "$data" -l "$run/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $run -p $port -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null; then
    cat "$run/server.log" >&2 || true
    exit 1
  fi
  as_owner "$bindir/createdb" -h "$run" -p "$port" -U "$owner" "$database"

  cat >"$dir/connection.ini" <<INI
[PG]
Driver=PG
Database=$database
Server=$run
Port=$port
User_Name=$owner
Password=
INI
  chmod 644 "$dir/connection.ini"
  echo "PostgreSQL test cluster running: database $database, socket folder $run, port $port, user $owner"
  echo "connection details: $dir/connection.ini; server log: $run/server.log"
  ;;
stop)
  stop_server
  rm -rf "$dir" "$run"
  ;;
*)
  usage
  ;;
esac
