#!/usr/bin/env bash
# A throw-away PostgreSQL 15 cluster for the database tests.
#
#   pg-cluster.sh start DIR   creates the cluster in DIR, starts it and writes
#                             DIR/connection.ini (section [PG]: Driver,
#                             Database, Server, Port, User_Name, Password)
#   pg-cluster.sh stop DIR    shuts it down and removes DIR
#
# The server listens on a private unix socket folder only (no TCP), with
# fsync off. Run as root, the cluster belongs to the "postgres" account, since
# initdb refuses to run as root. CTest starts and stops it around the database
# tests; to run a test binary by hand, start it yourself and export
# ZELMAR_PG_CONFIG=DIR/connection.ini.
set -euo pipefail

bindir=${ZELMAR_PG_BINDIR:-/usr/lib/postgresql/15/bin}
port=5432
database=zelmar_test

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
action=$1
dir=$(realpath -m "$2")
data=$dir/data
# Unix socket paths are limited to about 100 bytes: keep the folder short,
# and unique per DIR so that several build trees can test at once.
sockdir=/tmp/zelmar-pg-$(printf '%s' "$dir" | md5sum | cut -c1-12)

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
  if [ -f "$data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null 2>&1 \
      || as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 \
      || true
  fi
}

case $action in
start)
  [ -x "$bindir/initdb" ] || { echo "PostgreSQL binaries not found in $bindir (scripts/install-deps.sh installs them)" >&2; exit 1; }
  # A cluster left behind by an interrupted run goes first.
  stop_server
  rm -rf "$dir" "$sockdir"
  mkdir -p "$dir" "$sockdir"
  chmod 700 "$sockdir"
  if [ "$as_root" -eq 1 ]; then
    chown postgres:postgres "$dir" "$sockdir"
    if ! runuser -u postgres -- test -w "$dir"; then
      echo "the postgres account cannot reach $dir; choose a folder whose parents are readable by all" >&2
      exit 1
    fi
  fi

  as_owner "$bindir/initdb" -D "$data" -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  if ! as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $sockdir -p $port -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null; then
    cat "$dir/server.log" >&2 || true
    exit 1
  fi
  as_owner "$bindir/createdb" -h "$sockdir" -p "$port" -U "$owner" "$database"

  cat >"$dir/connection.ini" <<EOF
[PG]
Driver=PG
Database=$database
Server=$sockdir
Port=$port
User_Name=$owner
Password=
EOF
  chmod 644 "$dir/connection.ini"
  echo "PostgreSQL test cluster running: database $database, socket folder $sockdir, port $port, user $owner"
  echo "connection details: $dir/connection.ini"
  ;;
stop)
  stop_server
  rm -rf "$dir" "$sockdir"
  ;;
*)
  usage
  ;;
esac
