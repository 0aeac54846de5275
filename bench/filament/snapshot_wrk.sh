#!/bin/sh
# GET /api/v1/spoolery/snapshot under wrk at 1 and 4 connections, the server pinned to cores 0-1
# and wrk to cores 2-3, on a fresh fixture store. Loopback only.
# usage: bench/filament/snapshot_wrk.sh <release build dir> [duration, default 10s]
# NORRIN_BENCH_BATCHES sets the fixture size (default 3,000 batches over 1,000 specs).
set -eu

build=${1:?usage: snapshot_wrk.sh <release build dir> [duration]}
duration=${2:-10s}
port=${NORRIN_BENCH_PORT:-18931}
url="http://127.0.0.1:$port/api/v1/spoolery/snapshot"

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$build/bin/filament_fixture" "$work/norrin.db" ${NORRIN_BENCH_BATCHES:-}

APP_RUNTIME_MODE=docker APP_ADDR="127.0.0.1:$port" APP_DB_PATH="$work/norrin.db" \
  APP_HTTP_MODE="${APP_HTTP_MODE:-release}" APP_NO_BROWSER=1 \
  taskset -c 0,1 "$build/bin/server" 2>"$work/server.log" &
server_pid=$!

tries=0
until curl -fs -o /dev/null "$url"; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ]; then
    echo "server did not answer; its log:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
printf 'snapshot body: %s bytes\n' "$(curl -fsS "$url" | wc -c)"

for conns in 1 4; do
  echo "== $conns connection(s)"
  taskset -c 2,3 wrk -t "$conns" -c "$conns" -d "$duration" --latency "$url"
done
