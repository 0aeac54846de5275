#!/usr/bin/env bash
# The HTTP spine under load: requests/s and latency p50/p99 for the health route and an unknown
# API path (wrk, server pinned to two cores, wrk to two others), start-up time to the first answer
# on an existing database, and idle memory. With Go installed, the same measurements for a
# net/http server of the same shape (go/main.go), its wrk runs alternating with ours. Prints
# medians of several runs and the ratios.
#
#   SERVER_BIN   server program (default: build-bench/bin/server, built with the bench preset)
#   RUNS         wrk runs per route (default 5), DURATION of each (default 5s),
#   CONNS        connections (default 64), STARTS start-up repetitions (default 20)
#   SERVER_CPUS / WRK_CPUS  taskset core lists (default 0,1 and 2,3)
#
# Fairness: both servers run on the same SERVER_CPUS (Go sizes GOMAXPROCS from that affinity
# mask), get the same wrk command and connection count, and both write one log line per request
# to standard error, sent to /dev/null for both. Our health route also reads the SQLite database
# on every request (that is its job); the Go one does not, so the unknown API path is the pure
# HTTP comparison. Other work on the same cores moves the figures: compare runs made together.
set -euo pipefail
cd "$(dirname "$0")/../.."

RUNS=${RUNS:-5}
DURATION=${DURATION:-5s}
CONNS=${CONNS:-64}
STARTS=${STARTS:-20}
SERVER_CPUS=${SERVER_CPUS:-0,1}
WRK_CPUS=${WRK_CPUS:-2,3}
SERVER_BIN=${SERVER_BIN:-build-bench/bin/server}

if [ ! -x "$SERVER_BIN" ]; then
  cmake --preset bench >/dev/null
  cmake --build build-bench --target server
fi
command -v wrk >/dev/null || { echo "wrk is missing" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source bench/lib.sh

start_norrin() {  # port -> pid in $started
  APP_DB_PATH="$work/norrin.db" APP_ADDR=":$1" APP_RUNTIME_MODE=desktop APP_NO_BROWSER=1 \
    taskset -c "$SERVER_CPUS" "$SERVER_BIN" 2>/dev/null &
  started=$!
}

start_go() {
  ADDR="127.0.0.1:$1" taskset -c "$SERVER_CPUS" "$work/gospine" 2>/dev/null &
  started=$!
}

# Serves one wrk run: prints "req/s p50_us p99_us" (the unknown path answers 404 by design).
wrk_once() {  # port path
  WRK_EXPECT_ERRORS=1 wrk_stats "$1" "$2" "$CONNS"
}

# Start-up to the first answer and idle memory of one server: fills start_us and rss_kb.
measure_start() {  # start_fn
  local start_fn=$1 port pid
  port=$(free_port)
  "$start_fn" "$port"; pid=$started; pids+=("$pid")
  wait_ready "http://127.0.0.1:$port/api/v1/health"
  for _ in 1 2 3 4 5; do curl -s -o /dev/null "http://127.0.0.1:$port/api/v1/health"; done
  rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  local times=()
  for _ in $(seq 1 "$STARTS"); do
    port=$(free_port)
    local t0 t1
    t0=$(date +%s%N)
    "$start_fn" "$port"; pid=$started; pids+=("$pid")
    wait_ready "http://127.0.0.1:$port/api/v1/health"
    t1=$(date +%s%N)
    times+=("$(( (t1 - t0) / 1000 ))")
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  start_us=$(printf '%s\n' "${times[@]}" | median)
}

# Both servers run at once and the wrk runs alternate between them (ours, Go, ours, Go, ...), so
# that other load on the machine moves both sides alike. Fills rps_/p50_/p99_<server>_<route>.
measure_load() {  # names and start functions: name1 fn1 [name2 fn2]
  local names=() ports=() port pid load_pids=()
  while [ $# -gt 0 ]; do
    port=$(free_port)
    "$2" "$port"; pid=$started; pids+=("$pid"); load_pids+=("$pid")
    wait_ready "http://127.0.0.1:$port/api/v1/health"
    for _ in 1 2 3 4 5; do curl -s -o /dev/null "http://127.0.0.1:$port/api/v1/health"; done
    names+=("$1"); ports+=("$port")
    shift 2
  done
  for route in health nope; do
    local path=/api/v1/health
    [ "$route" = nope ] && path=/api/v1/nope
    local k
    for k in "${!names[@]}"; do : >"$work/${names[$k]}_$route"; done
    for _ in $(seq 1 "$RUNS"); do
      for k in "${!names[@]}"; do wrk_once "${ports[$k]}" "$path" >>"$work/${names[$k]}_$route"; done
    done
    for k in "${!names[@]}"; do
      local f="$work/${names[$k]}_$route" n=${names[$k]}
      eval "rps_${n}_${route}=$(awk '{print $1}' "$f" | median)"
      eval "p50_${n}_${route}=$(awk '{print $2}' "$f" | median)"
      eval "p99_${n}_${route}=$(awk '{print $3}' "$f" | median)"
    done
  done
  # Stopped, so that the start-up measurement's servers own the database (one server per
  # database: a second one would only point at the first and exit).
  for pid in "${load_pids[@]}"; do
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
}

report() {  # name
  local n=$1 r
  for r in health nope; do
    eval "printf '%-8s %-7s %10.0f req/s  p50 %7.0f us  p99 %7.0f us\n' $n $r: \
      \$rps_${n}_$r \$p50_${n}_$r \$p99_${n}_$r"
  done
  printf '%-8s start-up to first answer: %.1f ms (median of %d); idle RSS %d KiB\n' \
    "$n" "$(awk -v u="$start_us" 'BEGIN {print u/1000}')" "$STARTS" "$rss_kb"
}

# An existing database: create and migrate it once before measuring.
port=$(free_port)
start_norrin "$port"; pid=$started; pids+=("$pid")
wait_ready "http://127.0.0.1:$port/api/v1/health"
kill "$pid"; wait "$pid" 2>/dev/null || true

echo "runs=$RUNS duration=$DURATION connections=$CONNS server cpus=$SERVER_CPUS wrk cpus=$WRK_CPUS"
if command -v go >/dev/null; then
  GOCACHE="$work/gocache" GO111MODULE=off go build -o "$work/gospine" bench/spine/go/main.go
  measure_load norrin start_norrin go start_go
else
  echo "go is not installed: no comparison"
  measure_load norrin start_norrin
fi
measure_start start_norrin
report norrin
n_start=$start_us n_rss=$rss_kb
if command -v go >/dev/null; then
  measure_start start_go
  report go
  awk -v a="$rps_norrin_health" -v b="$rps_go_health" -v c="$rps_norrin_nope" -v d="$rps_go_nope" \
      -v e="$p99_norrin_health" -v f="$p99_go_health" -v g="$p99_norrin_nope" -v h="$p99_go_nope" \
      -v i="$n_start" -v j="$start_us" -v k="$n_rss" -v l="$rss_kb" 'BEGIN {
    printf "ratios norrin/go: req/s health %.2f, nope %.2f; p99 health %.2f, nope %.2f; start-up %.2f; RSS %.2f\n",
      a/b, c/d, e/f, g/h, i/j, k/l }'
fi
