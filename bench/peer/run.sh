#!/usr/bin/env bash
# Norrin against a same-shape Go peer (go/main.go: net/http, database/sql and go-sqlite3 with one
# connection) on one database file: the filament fixture (1,000 specs, 3,000 batches) plus the
# accessory fixture (500 items, 400 purchases, 500 adjustments, 10 boxes). Both servers run at
# once on SERVER_CPUS; the wrk rounds alternate between them (ours, the peer's, ours, ...), so
# other load on the machine moves both alike. Before measuring, every route's answer of the two
# is compared (decoded JSON; the health check without its time stamp). Prints medians and the
# ratios Norrin / peer.
#
#   SERVER_BIN / FIXTURE_BIN  the bench build's server and filament_fixture (build-bench/bin/)
#   RUNS  wrk rounds per case and server (default 3), DURATION of each (default 5s)
#   SERVER_CPUS / WRK_CPUS  taskset core lists (default 0,1 and 2,3)
#
# The stock adjustment sets an item to the count it already holds ("set" mode): a write
# transaction (it closes the item's undo window) answered with the whole accessory snapshot,
# which leaves the store, and so every later answer, unchanged from round to round.
#
# Needs Debian's golang-go and golang-github-mattn-go-sqlite3-dev (bench/setup installs them);
# without them it says so and stops.
set -euo pipefail
cd "$(dirname "$0")/../.."

RUNS=${RUNS:-3}
DURATION=${DURATION:-5s}
SERVER_CPUS=${SERVER_CPUS:-0,1}
WRK_CPUS=${WRK_CPUS:-2,3}
SERVER_BIN=${SERVER_BIN:-build-bench/bin/server}
FIXTURE_BIN=${FIXTURE_BIN:-build-bench/bin/filament_fixture}
GO_SQLITE=/usr/share/gocode/src/github.com/mattn/go-sqlite3

if ! command -v go >/dev/null || [ ! -d "$GO_SQLITE" ]; then
  echo "peer: Go or go-sqlite3 is not installed (bench/setup installs golang-go and"
  echo "peer: golang-github-mattn-go-sqlite3-dev): no comparison with the Go peer"
  exit 0
fi
for bin in "$SERVER_BIN" "$FIXTURE_BIN"; do
  [ -x "$bin" ] || { echo "peer: $bin is missing: build with make bench" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "peer: wrk is missing" >&2; exit 1; }

source bench/lib.sh

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

GOPATH=/usr/share/gocode GO111MODULE=off GOCACHE="$work/gocache" \
  go build -o "$work/peer" ./bench/peer/go

db="$work/norrin.db"
"$FIXTURE_BIN" "$db"

norrin_port=$(free_port)
APP_RUNTIME_MODE=docker APP_ADDR="127.0.0.1:$norrin_port" APP_DB_PATH="$db" APP_HTTP_MODE=release \
  taskset -c "$SERVER_CPUS" "$SERVER_BIN" 2>/dev/null &
pids+=("$!")
wait_ready "http://127.0.0.1:$norrin_port/api/v1/health"
python3 bench/peer/accessory_fixture.py "http://127.0.0.1:$norrin_port"

peer_port=$(free_port)
ADDR="127.0.0.1:$peer_port" DB="$db" taskset -c "$SERVER_CPUS" "$work/peer" 2>/dev/null &
pids+=("$!")
wait_ready "http://127.0.0.1:$peer_port/api/v1/health"

# The adjusted item and the count it holds.
item=$(curl -fsS "http://127.0.0.1:$norrin_port/api/v1/accessories/snapshot" |
  python3 -c 'import json,sys; i=json.load(sys.stdin)["data"]["items"][-1]; print(i["id"], i["quantity"])')
item_id=${item% *}
item_qty=${item#* }
adjust_body="{\"mode\":\"set\",\"quantity\":$item_qty}"
cat >"$work/adjust.lua" <<LUA
wrk.method = "POST"
wrk.body = '$adjust_body'
wrk.headers["Content-Type"] = "application/json"
LUA

# name|path|connections|lua script
cases=(
  "health|/api/v1/health|64|"
  "json 404|/api/v1/nope|64|"
  "filament snapshot|/api/v1/spoolery/snapshot|1|"
  "filament snapshot|/api/v1/spoolery/snapshot|8|"
  "accessory snapshot|/api/v1/accessories/snapshot|1|"
  "adjust stock|/api/v1/accessories/$item_id/adjust-stock|1|$work/adjust.lua"
  "adjust stock|/api/v1/accessories/$item_id/adjust-stock|8|$work/adjust.lua"
)

# The same answers: status and decoded body, the health check's time stamp aside.
compare() {  # label method path [body]
  local label=$1 method=$2 path=$3 body=${4:-} port side
  for side in norrin peer; do
    port=$norrin_port
    [ "$side" = peer ] && port=$peer_port
    local args=(-s -o "$work/$side.json" -w '%{http_code}' -X "$method")
    [ -n "$body" ] && args+=(-H 'Content-Type: application/json' -d "$body")
    curl "${args[@]}" "http://127.0.0.1:$port$path" >"$work/$side.status"
  done
  python3 - "$work" "$label" <<'PY'
import json, sys
work, label = sys.argv[1], sys.argv[2]
got = {}
for side in ("norrin", "peer"):
    status = open(f"{work}/{side}.status").read()
    body = json.load(open(f"{work}/{side}.json"))
    if isinstance(body.get("data"), dict):
        body["data"].pop("timestamp", None)
    got[side] = (status, body)
if got["norrin"] != got["peer"]:
    sys.exit(f"peer: {label}: the answers differ:\n  norrin {str(got['norrin'])[:400]}\n  peer   {str(got['peer'])[:400]}")
size = len(open(f"{work}/norrin.json", "rb").read())
print(f"peer: {label}: same answers ({got['norrin'][0]}, {size} bytes)")
PY
}
compare "health" GET /api/v1/health
compare "json 404" GET /api/v1/nope
compare "filament snapshot" GET /api/v1/spoolery/snapshot
compare "accessory snapshot" GET /api/v1/accessories/snapshot
compare "adjust stock" POST "/api/v1/accessories/$item_id/adjust-stock" "$adjust_body"
compare "adjust stock, unknown item" POST /api/v1/accessories/999999/adjust-stock "$adjust_body"

echo "peer: runs=$RUNS duration=$DURATION server cpus=$SERVER_CPUS wrk cpus=$WRK_CPUS"
printf '%-20s %5s %12s %12s %9s %9s %9s %9s %7s %7s\n' case conns "norrin r/s" "peer r/s" \
  "n p50 us" "p p50 us" "n p99 us" "p p99 us" "r/s ×" "p99 ×"
for c in "${cases[@]}"; do
  IFS='|' read -r name path conns script <<<"$c"
  expect=""
  [ "$name" = "json 404" ] && expect=1
  : >"$work/n" && : >"$work/p"
  for _ in $(seq 1 "$RUNS"); do
    WRK_EXPECT_ERRORS=$expect wrk_stats "$norrin_port" "$path" "$conns" "$script" >>"$work/n"
    WRK_EXPECT_ERRORS=$expect wrk_stats "$peer_port" "$path" "$conns" "$script" >>"$work/p"
  done
  nr=$(awk '{print $1}' "$work/n" | median) pr=$(awk '{print $1}' "$work/p" | median)
  n50=$(awk '{print $2}' "$work/n" | median) p50=$(awk '{print $2}' "$work/p" | median)
  n99=$(awk '{print $3}' "$work/n" | median) p99=$(awk '{print $3}' "$work/p" | median)
  awk -v name="$name" -v c="$conns" -v nr="$nr" -v pr="$pr" -v n50="$n50" -v p50="$p50" \
      -v n99="$n99" -v p99="$p99" 'BEGIN {
    printf "%-20s %5d %12.0f %12.0f %9.0f %9.0f %9.0f %9.0f %7.2f %7.2f\n",
      name, c, nr, pr, n50, p50, n99, p99, nr / pr, p99 / n99 }'
done
echo "peer: r/s × is Norrin's requests per second over the peer's; p99 × the peer's p99 latency over Norrin's"
