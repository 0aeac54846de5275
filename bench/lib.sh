# Shell helpers shared by the load scripts of bench/ (sourced, not run). They expect WRK_CPUS
# (taskset core list for wrk) to be set.

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The median of the numbers on standard input, one per line.
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# wrk latency text (e.g. 1.23ms, 850.00us, 1.2s) in microseconds.
to_us() {
  awk '{v=$1; if (v ~ /us$/) {sub(/us$/,"",v); print v}
        else if (v ~ /ms$/) {sub(/ms$/,"",v); print v*1000}
        else if (v ~ /s$/) {sub(/s$/,"",v); print v*1000000}}'
}

# Waits until url answers 200 (5 s at most).
wait_ready() {  # url
  for _ in $(seq 1 500); do
    if [ "$(curl -s -o /dev/null -w '%{http_code}' "$1" || true)" = "200" ]; then return 0; fi
    sleep 0.01
  done
  echo "no answer from $1" >&2
  return 1
}

# One wrk run of DURATION; prints "req/s p50_us p99_us". A wrk Lua script may set the method
# and body.
wrk_stats() {  # port path connections [lua script]
  local threads=$(($3 < 2 ? $3 : 2)) out
  local script=()
  [ -n "${4:-}" ] && script=(-s "$4")
  out=$(taskset -c "$WRK_CPUS" wrk -t"$threads" -c"$3" -d"$DURATION" --latency "${script[@]}" \
    "http://127.0.0.1:$1$2")
  if grep -q "Non-2xx" <<<"$out" && [ "${WRK_EXPECT_ERRORS:-}" != 1 ]; then
    echo "wrk: answers other than 2xx from port $1 $2:" >&2
    echo "$out" >&2
    return 1
  fi
  printf '%s %s %s\n' "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1=="50%" {print $2}' <<<"$out" | to_us)" "$(awk '$1=="99%" {print $2}' <<<"$out" | to_us)"
}
