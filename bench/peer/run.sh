#!/usr/bin/env bash
# Norrin against a same-shape Go peer (go/main.go: net/http, database/sql and go-sqlite3 with one
# connection) on one database file: the filament fixture (1,000 specs, 3,000 batches) plus the
# accessory fixture (500 items, 400 purchases, 500 adjustments, 10 boxes). Both servers run at
# once on SERVER_CPUS; the wrk rounds alternate between them (ours, the peer's, ours, ...), so
# other load on the machine moves both alike. Before measuring, every route's answer of the two
# is compared (decoded JSON, Norrin's gzip form too; the health check without its time stamp).
# Prints medians, the ratios Norrin / peer, the bytes on the wire and the peak RSS, and closes
# with the figures the targets are stated in.
#
#   SERVER_BIN / FIXTURE_BIN  the bench build's server and filament_fixture (build-bench/bin/)
#   RUNS  wrk rounds per case and server (default 3), DURATION of each (default 5s)
#   SERVER_CPUS / WRK_CPUS  taskset core lists (default 0,1 and 2,3)
#
# Unchanged snapshot: the plain GET repeated, as the web client sends it (no If-None-Match, the
# API answers no-store), once without Accept-Encoding and once with "Accept-Encoding: gzip".
# Norrin answers every one from its cached encoding; the peer, which never compresses, builds
# every answer.
#
# Changed snapshot: every GET comes after a write that commits but changes nothing (the stock
# adjustment in "set" mode to the count the item holds, which closes the item's undo window), so
# Norrin's data generation moves and its cached snapshot is stale for the GET. Each connection
# sends the write and the GET together (pipelined, answered in order) and waits for both, so each
# connection's GET is read after its own write was committed. The write runs on a second pair of
# servers over a copy of the filament store holding a single accessory item: its answer, the
# accessory snapshot, is then a few hundred bytes, and the pair's time is the GET's plus a
# small fixed write cost, the same work for both servers (the "tiny write" case times the write
# alone). Counted per GET (pairs per second). No latencies: wrk's correction for late requests
# assumes one request per round trip and skews them for pairs. With several connections, GETs
# that arrive together after the writes may share one build of the snapshot: the "shared"
# column is the share of Norrin's GETs whose answer (ETag) another GET also got.
#
# Stock adjustment: the same no-op write on the full accessory store, answered with the whole
# accessory snapshot, which leaves the store, and so every later answer, unchanged.
#
# Peak RSS: VmHWM of each server after its peak is reset (clear_refs) and 64 connections read the
# filament snapshot for DURATION, per encoding; the largest of the RUNS rounds.
#
# The growth of the snapshot's cost with the store (30,000 against 1,000 batches) is measured by
# bench/filament/snapshot_growth.py, not here.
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

declare -A port pid
start_norrin() {  # side db
  local p
  p=$(free_port)
  APP_RUNTIME_MODE=docker APP_ADDR="127.0.0.1:$p" APP_DB_PATH="$2" APP_HTTP_MODE=release \
    taskset -c "$SERVER_CPUS" "$SERVER_BIN" 2>/dev/null &
  pids+=("$!")
  port[$1]=$p pid[$1]=$!
  wait_ready "http://127.0.0.1:$p/api/v1/health"
}
start_peer() {  # side db
  local p
  p=$(free_port)
  ADDR="127.0.0.1:$p" DB="$2" taskset -c "$SERVER_CPUS" "$work/peer" 2>/dev/null &
  pids+=("$!")
  port[$1]=$p pid[$1]=$!
  wait_ready "http://127.0.0.1:$p/api/v1/health"
}
api() {  # side path
  echo "http://127.0.0.1:${port[$1]}/api/v1$2"
}

# The full store, served by norrin and peer.
"$FIXTURE_BIN" "$work/norrin.db"
cp "$work/norrin.db" "$work/changed.db"
start_norrin norrin "$work/norrin.db"
python3 bench/peer/accessory_fixture.py "http://127.0.0.1:${port[norrin]}"
start_peer peer "$work/norrin.db"

# The filament store with one accessory item, served by norrin_w and peer_w (changed snapshot).
start_norrin norrin_w "$work/changed.db"
curl -fsS -o /dev/null -H 'Content-Type: application/json' -d '{"category":"磁铁","name":"圆形磁铁",
  "spec_size":"6×3","material_finish":"N52","unit":"个","quantity":40,"low_stock_threshold":0,
  "location":"抽屉 1","purchase_url":"","notes":"","record_purchase":false}' "$(api norrin_w /accessories)"
start_peer peer_w "$work/changed.db"

# An item of each store, the count it holds and the no-op adjustment of it.
noop_write() {  # side: prints "<path> <body>"
  curl -fsS "$(api "$1" /accessories/snapshot)" | python3 -c '
import json, sys
i = json.load(sys.stdin)["data"]["items"][-1]
print("/api/v1/accessories/%d/adjust-stock" % i["id"], json.dumps({"mode": "set", "quantity": i["quantity"]}))'
}
read -r adjust_path adjust_body <<<"$(noop_write norrin)"
read -r write_path write_body <<<"$(noop_write norrin_w)"
snapshot=/api/v1/spoolery/snapshot

cat >"$work/adjust.lua" <<LUA
wrk.method = "POST"
wrk.body = '$adjust_body'
wrk.headers["Content-Type"] = "application/json"
LUA
cat >"$work/write.lua" <<LUA
wrk.method = "POST"
wrk.body = '$write_body'
wrk.headers["Content-Type"] = "application/json"
LUA
cat >"$work/gzip.lua" <<'LUA'
wrk.headers["Accept-Encoding"] = "gzip"
LUA
# The changed-snapshot pair: the no-op write and the GET, pipelined on each connection. With
# TAGS, the ETags of the GET answers are gathered (wrk then reads every body, which costs it
# time of its own: at one connection, where no two GETs can share a build, it is left out).
pair_lua() {  # accept-encoding tags
  cat <<LUA
local pair
function init(args)
  local get = {}
  if "$1" ~= "" then get["Accept-Encoding"] = "$1" end
  pair = wrk.format("POST", "$write_path", {["Content-Type"] = "application/json"}, '$write_body')
      .. wrk.format("GET", "$snapshot", get)
end
function request() return pair end
local threads = {}
function setup(thread) table.insert(threads, thread) end
tags, tagged = {}, 0
LUA
  if [ "$2" = 1 ]; then
    cat <<'LUA'
function response(status, headers, body)
  local tag = headers["ETag"] or headers["etag"]
  if tag then tags[tag] = true; tagged = tagged + 1 end
end
LUA
  fi
  cat <<'LUA'
function done(summary, latency, requests)
  local distinct, tagged_all = 0, 0
  local all = {}
  for _, t in ipairs(threads) do
    tagged_all = tagged_all + t:get("tagged")
    for tag in pairs(t:get("tags")) do
      if not all[tag] then all[tag] = true; distinct = distinct + 1 end
    end
  end
  local bad = summary.errors.status + summary.errors.connect + summary.errors.read +
      summary.errors.write + summary.errors.timeout
  io.write(string.format("pairs %.2f %d %d %d\n",
    summary.requests / 2 / (summary.duration / 1e6), bad, tagged_all, distinct))
end
LUA
}
pair_lua "" 0 >"$work/changed.lua"
pair_lua gzip 0 >"$work/changed-gzip.lua"
pair_lua "" 1 >"$work/changed-tags.lua"
pair_lua gzip 1 >"$work/changed-gzip-tags.lua"

# One round of the changed pair; prints "GETs/s - - shared_fraction" (no latencies; the
# fraction is "-" when the ETags were not gathered).
wrk_pairs() {  # port connections script
  local threads=$(($2 < 2 ? $2 : 2)) out line
  out=$(taskset -c "$WRK_CPUS" wrk -t"$threads" -c"$2" -d"$DURATION" -s "$3" "http://127.0.0.1:$1/")
  line=$(grep '^pairs ' <<<"$out")
  read -r _ rate bad tagged distinct <<<"$line"
  if [ "$bad" != 0 ]; then
    echo "wrk: $bad failed or non-2xx answers from port $1 (changed snapshot):" >&2
    echo "$out" >&2
    return 1
  fi
  awk -v r="$rate" -v t="$tagged" -v d="$distinct" \
    'BEGIN { printf "%s - - %s\n", r, (t > 0 ? (t - d) / t : "-") }'
}

# The same answers: status and decoded body, the health check's time stamp aside.
compare() {  # label norrin-side peer-side method path [body [curl option]]
  local label=$1 method=$4 path=$5 body=${6:-} extra=${7:-} side
  for side in "$2" "$3"; do
    local args=(-s -o "$work/$side.json" -w '%{http_code}' -X "$method")
    [ -n "$body" ] && args+=(-H 'Content-Type: application/json' -d "$body")
    [ -n "$extra" ] && [ "$side" = "$2" ] && args+=("$extra")
    curl "${args[@]}" "http://127.0.0.1:${port[$side]}$path" >"$work/$side.status"
  done
  python3 - "$work" "$label" "$2" "$3" <<'PY'
import json, sys
work, label, sides = sys.argv[1], sys.argv[2], sys.argv[3:]
got = {}
for side in sides:
    status = open(f"{work}/{side}.status").read()
    body = json.load(open(f"{work}/{side}.json"))
    if isinstance(body.get("data"), dict):
        body["data"].pop("timestamp", None)
    got[side] = (status, body)
a, b = (got[s] for s in sides)
if a != b:
    sys.exit(f"peer: {label}: the answers differ:\n  norrin {str(a)[:400]}\n  peer   {str(b)[:400]}")
size = len(open(f"{work}/{sides[0]}.json", "rb").read())
print(f"peer: {label}: same answers ({a[0]}, {size} bytes)")
PY
}
compare "health" norrin peer GET /api/v1/health
compare "json 404" norrin peer GET /api/v1/nope
compare "filament snapshot" norrin peer GET "$snapshot"
compare "filament snapshot, gzip" norrin peer GET "$snapshot" "" --compressed
compare "accessory snapshot" norrin peer GET /api/v1/accessories/snapshot
compare "accessory snapshot, gzip" norrin peer GET /api/v1/accessories/snapshot "" --compressed
compare "adjust stock" norrin peer POST "$adjust_path" "$adjust_body"
compare "adjust stock, unknown item" norrin peer POST /api/v1/accessories/999999/adjust-stock "$adjust_body"
compare "tiny store: filament snapshot" norrin_w peer_w GET "$snapshot"
compare "tiny store: no-op write" norrin_w peer_w POST "$write_path" "$write_body"

# The no-op write must make Norrin's cached snapshot stale: its ETag (the generation) moves.
etag() { curl -fsS -o /dev/null -D - "$(api norrin_w /spoolery/snapshot)" | tr -d '\r' |
  awk 'tolower($1) == "etag:" {print $2}'; }
before=$(etag)
curl -fsS -o /dev/null -H 'Content-Type: application/json' -d "$write_body" \
  "http://127.0.0.1:${port[norrin_w]}$write_path"
after=$(etag)
if [ -z "$before" ] || [ "$before" = "$after" ]; then
  echo "peer: the no-op write left the snapshot's ETag at '$before': the changed case would be warm" >&2
  exit 1
fi
echo "peer: the no-op write moves the snapshot's ETag ($before -> $after)"

echo "peer: runs=$RUNS duration=$DURATION server cpus=$SERVER_CPUS wrk cpus=$WRK_CPUS"
echo "peer: before measuring:$(uptime)"
printf '%-30s %5s %12s %12s %9s %9s %9s %9s %7s %7s %7s %6s %6s\n' case conns "norrin r/s" \
  "peer r/s" "n p50 us" "p p50 us" "n p99 us" "p p99 us" "r/s ×" "p99 ×" shared "n cpu" "p cpu"
declare -A ratio shared_of
# The server's CPU time (user and system, in clock ticks).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Runs a measuring command against side's server; appends to its line the cores the server
# used meanwhile (CPU time over wall time): under 2 it was short of work or of cores.
round() {  # side command...
  local side=$1 t0 c0 line
  shift
  t0=$(date +%s.%N) c0=$(cpu_ticks "${pid[$side]}")
  line=$("$@")
  awk -v line="$line" -v t0="$t0" -v t1="$(date +%s.%N)" -v c0="$c0" \
    -v c1="$(cpu_ticks "${pid[$side]}")" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%s %.2f\n", line, (c1 - c0) / hz / (t1 - t0) }'
}
# name|servers (main or tiny)|path|connections|lua script|kind (wrk, or pair for the changed GET)
cases=(
  "health|main|/api/v1/health|64||wrk"
  "json 404|main|/api/v1/nope|64||wrk"
  "unchanged snapshot|main|$snapshot|1||wrk"
  "unchanged snapshot, gzip|main|$snapshot|1|$work/gzip.lua|wrk"
  "unchanged snapshot|main|$snapshot|8||wrk"
  "unchanged snapshot, gzip|main|$snapshot|8|$work/gzip.lua|wrk"
  "changed snapshot|tiny|$snapshot|1|$work/changed.lua|pair"
  "changed snapshot, gzip|tiny|$snapshot|1|$work/changed-gzip.lua|pair"
  "changed snapshot|tiny|$snapshot|8|$work/changed-tags.lua|pair"
  "changed snapshot, gzip|tiny|$snapshot|8|$work/changed-gzip-tags.lua|pair"
  "tiny write|tiny|$write_path|1|$work/write.lua|wrk"
  "accessory snapshot|main|/api/v1/accessories/snapshot|1||wrk"
  "adjust stock|main|$adjust_path|1|$work/adjust.lua|wrk"
  "adjust stock|main|$adjust_path|8|$work/adjust.lua|wrk"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name servers path conns script kind <<<"$c"
  n=norrin p=peer
  [ "$servers" = tiny ] && n=norrin_w p=peer_w
  expect=""
  [ "$name" = "json 404" ] && expect=1
  : >"$work/n" && : >"$work/p"
  for _ in $(seq 1 "$RUNS"); do
    for side in "$n" "$p"; do
      out="$work/n"
      [ "$side" = "$p" ] && out="$work/p"
      if [ "$kind" = pair ]; then
        round "$side" wrk_pairs "${port[$side]}" "$conns" "$script" >>"$out"
      else
        WRK_EXPECT_ERRORS=$expect round "$side" wrk_stats "${port[$side]}" "$path" "$conns" \
          "$script" >>"$out"
      fi
    done
  done
  nr=$(awk '{print $1}' "$work/n" | median) pr=$(awk '{print $1}' "$work/p" | median)
  ncpu=$(awk '{print $NF}' "$work/n" | median) pcpu=$(awk '{print $NF}' "$work/p" | median)
  n50=- p50=- n99=- p99=- shared=-
  if [ "$kind" = pair ]; then
    [ "$(awk '{print $4}' "$work/n" | head -1)" != - ] && shared=$(awk '{print $4}' "$work/n" | median)
  else
    n50=$(awk '{print $2}' "$work/n" | median) p50=$(awk '{print $2}' "$work/p" | median)
    n99=$(awk '{print $3}' "$work/n" | median) p99=$(awk '{print $3}' "$work/p" | median)
  fi
  ratio["$name|$conns"]=$(awk -v a="$nr" -v b="$pr" 'BEGIN {printf "%.2f", a / b}')
  shared_of["$name|$conns"]=$(awk -v sh="$shared" 'BEGIN {print (sh == "-" ? "-" : sprintf("%.0f%%", sh * 100))}')
  awk -v name="$name" -v c="$conns" -v nr="$nr" -v pr="$pr" -v n50="$n50" -v p50="$p50" \
      -v n99="$n99" -v p99="$p99" -v sh="$shared" -v ncpu="$ncpu" -v pcpu="$pcpu" '
    function us(v) { return v == "-" ? "-" : sprintf("%.0f", v) }
    BEGIN {
    printf "%-30s %5d %12.0f %12.0f %9s %9s %9s %9s %7.2f %7s %7s %6.2f %6.2f\n",
      name, c, nr, pr, us(n50), us(p50), us(n99), us(p99), nr / pr,
      (n99 == "-" ? "-" : sprintf("%.2f", p99 / n99)),
      (sh == "-" ? "-" : sprintf("%.0f%%", sh * 100)), ncpu, pcpu }'
done
echo "peer: r/s × is Norrin's requests per second over the peer's (for the changed snapshot, GETs"
echo "peer: per second, each after its own write); p99 × the peer's p99 latency over Norrin's;"
echo "peer: cpu is the cores the server used during its rounds (median; it may use at most as many"
echo "peer: as SERVER_CPUS names)"

# Bytes on the wire: the answer's body as sent, without and with Accept-Encoding: gzip.
printf '%-20s %-7s %12s %12s %8s %9s\n' "bytes on the wire" server identity "asked gzip" "×" encoding
declare -A wire
for route in spoolery/snapshot accessories/snapshot; do
  for side in norrin peer; do
    plain=$(curl -fsS -o /dev/null -w '%{size_download}' "$(api "$side" "/$route")")
    read -r packed enc < <(curl -fsS -o /dev/null -H 'Accept-Encoding: gzip' \
      -w '%{size_download} %header{content-encoding}\n' "$(api "$side" "/$route")")
    wire["$route|$side"]=$(awk -v a="$plain" -v b="$packed" 'BEGIN {printf "%.1f", a / b}')
    printf '%-20s %-7s %12d %12d %8s %9s\n' "${route%%/*}" "$side" "$plain" "$packed" \
      "${wire[$route|$side]}" "${enc:-identity}"
  done
done

# Peak RSS under 64 concurrent readers of the filament snapshot.
declare -A hwm
printf '%-30s %14s %14s %16s %16s\n' "peak RSS, 64 readers" "norrin kB" "peer kB" \
  "norrin since start" "peer since start"
vm_hwm() { awk '$1 == "VmHWM:" {print $2}' "/proc/$1/status"; }
for enc in identity gzip; do
  script=""
  [ "$enc" = gzip ] && script="$work/gzip.lua"
  : >"$work/n" && : >"$work/p"
  n_life=$(vm_hwm "${pid[norrin]}") p_life=$(vm_hwm "${pid[peer]}")
  for _ in $(seq 1 "$RUNS"); do
    for side in norrin peer; do
      echo 5 >"/proc/${pid[$side]}/clear_refs"
      wrk_stats "${port[$side]}" "$snapshot" 64 "$script" >/dev/null
      vm_hwm "${pid[$side]}" >>"$work/${side:0:1}"
    done
  done
  hwm["norrin|$enc"]=$(sort -n "$work/n" | tail -1) hwm["peer|$enc"]=$(sort -n "$work/p" | tail -1)
  printf '%-30s %14d %14d %16d %16d\n' "filament snapshot, $enc" "${hwm[norrin|$enc]}" \
    "${hwm[peer|$enc]}" "$n_life" "$p_life"
done
echo "peer: VmHWM after the peak was reset, the largest of $RUNS rounds; 'since start' is the peak"
echo "peer: from the start to before these rounds (the fixture's writes included)"

# The figures the targets are stated in; the browser's request (Accept-Encoding: gzip) counts,
# the identity figure stands beside it.
verdict() {  # value op bound
  awk -v v="$1" -v op="$2" -v b="$3" 'BEGIN {
    ok = (op == ">=" ? v >= b : v < b); print (ok ? "met" : "NOT met") }'
}
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k * 1024 / 1e6}'; }
echo "targets (Norrin against the peer in this run):"
printf '  %-52s %8s  (>= 1.3)  %s\n' "json 404, 64 connections, r/s ×" "${ratio[json 404|64]}" \
  "$(verdict "${ratio[json 404|64]}" '>=' 1.3)"
printf '  %-52s %8s  (>= 1.3)  %s\n' "health, 64 connections, r/s ×" "${ratio[health|64]}" \
  "$(verdict "${ratio[health|64]}" '>=' 1.3)"
printf '  %-52s %8s  (>= 20)   %s; identity %s×\n' "unchanged filament snapshot, 1 connection, gzip" \
  "${ratio[unchanged snapshot, gzip|1]}" "$(verdict "${ratio[unchanged snapshot, gzip|1]}" '>=' 20)" \
  "${ratio[unchanged snapshot|1]}"
printf '  %-52s %8s  (>= 6)    %s; identity %s×\n' "changed filament snapshot, 1 connection, gzip" \
  "${ratio[changed snapshot, gzip|1]}" "$(verdict "${ratio[changed snapshot, gzip|1]}" '>=' 6)" \
  "${ratio[changed snapshot|1]}"
printf '  %-52s %8s  (beside it: %s of the GETs shared a build); identity %s×\n' \
  "changed filament snapshot, 8 connections, gzip" "${ratio[changed snapshot, gzip|8]}" \
  "${shared_of[changed snapshot, gzip|8]}" "${ratio[changed snapshot|8]}"
printf '  %-52s %8s  (>= 10)   %s\n' "filament snapshot bytes, identity / gzip" \
  "${wire[spoolery/snapshot|norrin]}" "$(verdict "${wire[spoolery/snapshot|norrin]}" '>=' 10)"
for enc in gzip identity; do
  printf '  %-52s %8s  (< 48)    %s; the peer %s MB\n' "peak RSS MB, 64 snapshot readers, $enc" \
    "$(mb "${hwm[norrin|$enc]}")" "$(verdict "$(mb "${hwm[norrin|$enc]}")" '<' 48)" \
    "$(mb "${hwm[peer|$enc]}")"
done
echo "  per-1,000-batch cost at 30,000 against 1,000 batches: bench/filament/snapshot_growth.py"
echo "peer: after measuring:$(uptime)"
