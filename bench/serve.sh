#!/usr/bin/env bash
# serve.sh - tintab-serve side by side with the Node naming service, the npm
# package color-name-api 0.131.0, in one run on this machine: both on
# 127.0.0.1, on the same 31,918 names (the Node service's own list, which
# tintab-serve serves as a colour list, written in the scratch folder
# only), the same request URLs (random colours, or pieces of names for the
# name search, from fixed seeds), wrk from Debian at 1, 8 and 64
# connections. Then both pinned to one core (core 0, the load on up to
# four others: wrk on one core is slower than one core of tintab-serve),
# in turns, PINNED_ROUNDS times (3 by default), their medians shown,
# the start-up time until each answers, the resident memory after start-up
# and after the load, and tintab-serve on 1,000,000 generated names. With
# EARLIER_BUILD_DIR, that build's tintab-serve is pinned and loaded in the
# same way, on a database its own tintab makes of the list (a build from
# before list operands takes bases only), for a side-by-side in one run.
#   bench/serve.sh [BUILD_DIR] [SECONDS_A_RUN] [EARLIER_BUILD_DIR]
# SERVE_CORE and LOAD_CORES (taskset lists) move the pinned runs off core 0
# and cores 1-4, when other work is pinned there.
# The npm package is installed here alone, in the scratch folder, and
# removed with it; no test needs it. bench/README.md has the recipe.
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
earlier=${3:+$(cd "$3" && pwd)}
tintab=$build/pgms/utils/tintab
serve=$build/pgms/utils/tintab-serve
. "$here/timing.sh"
need "$tintab" "$serve" "$build/pgms/utils/tintab-import" "$build/bench/gen_colour_list"
[ -z "$earlier" ] || need "$earlier/pgms/utils/tintab" "$earlier/pgms/utils/tintab-serve"
for tool in wrk node npm curl taskset; do
  command -v "$tool" >/dev/null || { echo "serve.sh: $tool is missing (scripts/setup --tests installs wrk and curl; node and npm are Node.js's)" >&2; exit 1; }
done
enter_scratch
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# The Node service, from its package, offline.
mkdir npm
(cd npm && npm install --no-audit --no-fund --loglevel=error color-name-api@0.131.0 >/dev/null)
package=$work/npm/node_modules/color-name-api
# Its server.js listens on every address: this preload makes its listen
# call take 127.0.0.1 and the port the bench chose.
cat > listen_local.cjs <<'JS'
const net = require("net");
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const done = args.find((a) => typeof a === "function");
  return listen.call(this, Number(process.env.BENCH_PORT), "127.0.0.1", ...(done ? [done] : []));
};
JS
# The same names for tintab: its default list, the JSON that the
# color-name-list package it depends on ships, as a colour list.
"$build/pgms/utils/tintab-import" npm/node_modules/color-name-list/dist/colornames.json > names.txt
echo "names: $(wc -l < names.txt) in the list"
# The name search's queries: a piece of 3 to 8 letters of every 7th name.
awk 'NR % 7 == 0 { n = $0; sub(/^[0-9]+ [0-9]+ [0-9]+ /, "", n); l = 3 + NR % 6; if (length(n) >= l) {
       q = substr(n, 1 + NR % (length(n) - l + 1), l); gsub(/^ +| +$/, "", q); if (length(q) >= 3 && q ~ /^[A-Za-z ]+$/) print q } }' \
  names.txt > queries.txt

# wrk's requests: bench/random_requests.lua, whose BENCH_VALUES is a count
# of random colours or "names" for a name search.
requests=$here/random_requests.lua

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

# start NAME PIN: starts one service (PIN: a taskset core list, or "") and
# waits until it answers PATH with 200; sets pid, port and startup (seconds).
start() {
  local name=$1 pin=$2 base=${3:-names.txt} t0 path
  port=$(free_port)
  local taskset=()
  [ -z "$pin" ] || taskset=(taskset -c "$pin")
  t0=$(now)
  if [ "$name" = node ]; then
    (cd "$package" && exec env -u SOCKET NODB=1 ILA_SKIP_INITIAL_RELOAD=true ILA_AUTO_UPDATE=false BENCH_PORT="$port" \
      "${taskset[@]}" node --require "$work/listen_local.cjs" src/server.js >"$work/node.log" 2>&1) &
    path="/v1/?values=aaffcc"
  elif [ "$name" = earlier ]; then
    "${taskset[@]}" "$earlier/pgms/utils/tintab-serve" --quiet --listen=127.0.0.1:"$port" earlier/names 2>"$work/earlier.log" &
    path="/health"
  else
    "${taskset[@]}" "$serve" --quiet --listen=127.0.0.1:"$port" "$base" 2>"$work/serve.log" &
    path="/health"
  fi
  pid=$!
  pids+=("$pid")
  for _ in $(seq 6000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port$path" 2>/dev/null)" = 200 ] && break
    sleep 0.005
  done
  startup=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  # The node process itself, under the subshell's exec.
  [ "$name" != node ] || pid=$(pgrep -P "$pid" -n node || echo "$pid")
}
stop() { kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; pids=(); }

# load VALUES SUFFIX CONNECTIONS PIN: one wrk run; prints "rps p99_ms errors".
load() {
  local threads=$(( $3 < 4 ? $3 : 4 )) taskset=()
  [ -z "$4" ] || taskset=(taskset -c "$4")
  BENCH_VALUES=$1 BENCH_SUFFIX=$2 "${taskset[@]}" wrk -t"$threads" -c"$3" -d"$seconds"s --latency -s "$requests" \
    "http://127.0.0.1:$port/" > wrk.out 2>&1
  awk '
    /Requests\/sec:/ { rps = $2 }
    /^ +99%/ { v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
               p99 = (unit == "us") ? v / 1000 : (unit == "s") ? v * 1000 : (unit == "m") ? v * 60000 : v }
    /Non-2xx or 3xx responses:/ { errors += $5 }
    /Socket errors:/ { gsub(/,/, ""); errors += $4 + $6 + $8 + $10 }
    END { printf "%.1f %.2f %d\n", rps, p99, errors }' wrk.out
}

kinds=("one colour|1|" "ten colours|10|" "ten colours, noduplicates=true|10|&noduplicates=true"
       "name search|names|")
declare -A result startup_of rss_start rss_load
for name in node tintab-serve; do
  start "$name" ""
  startup_of[$name]=$startup
  rss_start[$name]=$(rss_kib "$pid")
  for kind in "${kinds[@]}"; do
    IFS='|' read -r label values suffix <<<"$kind"
    for c in 1 8 64; do
      result[$name|$label|$c]=$(load "$values" "$suffix" "$c" "")
    done
  done
  rss_load[$name]=$(rss_kib "$pid")
  stop
done
# Both pinned to core 0, the load on cores 1 to 4 (or what there is).
serve_core=${SERVE_CORE:-0}
load_cores=1
[ "$(nproc)" -lt 3 ] || load_cores=1-$(( $(nproc) > 5 ? 4 : $(nproc) - 1 ))
load_cores=${LOAD_CORES:-$load_cores}
pinned=(node tintab-serve)
if [ -n "$earlier" ]; then
  # tintab names the database after its list: earlier/names.dir and .pag.
  mkdir earlier
  cp names.txt earlier/
  (cd earlier && "$earlier/pgms/utils/tintab" /dev/null names.txt)
  pinned+=(earlier)
fi
# The services take turns, PINNED_ROUNDS times (3 by default), so that the
# VM's other work falls on all of them alike: each row is the median of
# its rounds (by requests/s), and every round's figure is printed below.
rounds=${PINNED_ROUNDS:-3}
declare -A runs
for round in $(seq "$rounds"); do
  for name in "${pinned[@]}"; do
    start "$name" "$serve_core"
    for c in 1 8 64; do
      runs[$name|$c]+="$(load 1 "" "$c" "$load_cores")"$'\n'
    done
    stop
  done
done
for name in "${pinned[@]}"; do
  for c in 1 8 64; do
    result[$name|one colour, one core|$c]=$(printf '%s' "${runs[$name|$c]}" | sort -n -k1,1 | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }')
  done
done

printf '\n%-34s %5s %14s %12s %7s %14s %12s %7s %8s\n' request conns node_rps node_p99_ms errors serve_rps serve_p99_ms errors rps_x
for label in "one colour" "ten colours" "ten colours, noduplicates=true" "name search" "one colour, one core"; do
  for c in 1 8 64; do
    read -r nr np ne <<<"${result[node|$label|$c]}"
    read -r sr sp se <<<"${result[tintab-serve|$label|$c]}"
    printf '%-34s %5s %14s %12s %7s %14s %12s %7s %8s\n' "$label" "$c" "$nr" "$np" "$ne" "$sr" "$sp" "$se" \
      "$(awk -v a="$sr" -v b="$nr" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')"
  done
done
if [ -n "$earlier" ]; then
  for c in 1 8 64; do
    read -r nr np ne <<<"${result[node|one colour, one core|$c]}"
    read -r sr sp se <<<"${result[earlier|one colour, one core|$c]}"
    printf '%-34s %5s %14s %12s %7s %14s %12s %7s %8s\n' "one colour, one core, earlier" "$c" "$nr" "$np" "$ne" "$sr" "$sp" "$se" \
      "$(awk -v a="$sr" -v b="$nr" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')"
  done
  echo "(earlier: the tintab-serve of $earlier)"
fi
echo "one colour, one core: the median of $rounds rounds; each round's requests/s:"
for name in "${pinned[@]}"; do
  for c in 1 8 64; do
    printf '  %-14s %3s conns: %s\n' "$name" "$c" "$(printf '%s' "${runs[$name|$c]}" | awk '{ printf "%s%s", sep, $1; sep = " " }')"
  done
done
printf '\n%-14s %12s %14s %14s\n' service startup_s rss_start_MiB rss_load_MiB
for name in node tintab-serve; do
  printf '%-14s %12s %14.1f %14.1f\n' "$name" "${startup_of[$name]}" "$(echo "${rss_start[$name]} / 1024" | bc -l)" \
    "$(echo "${rss_load[$name]} / 1024" | bc -l)"
done

# tintab-serve on 1,000,000 generated names.
"$build/bench/gen_colour_list" 1000000 million.txt million.bin 7 >/dev/null
"$tintab" out million.txt 2>/dev/null
start tintab-serve "" million
million_start=$startup
million_rss=$(rss_kib "$pid")
read -r mr mp me <<<"$(load 1 "" 64 "")"
stop
printf '\n1,000,000 names (%s records): start-up until /health %s s, RSS %.1f MiB; one colour at 64 connections %s requests/s, p99 %s ms, %s errors\n' \
  "$("$build/pgms/utils/tintab-dump" --colour=never million | wc -l)" "$million_start" "$(echo "$million_rss / 1024" | bc -l)" "$mr" "$mp" "$me"
echo "wrk runs of $seconds s; $(nproc) cores; tintab-serve with --quiet; pinned: the service on core $serve_core, wrk on cores $load_cores"
