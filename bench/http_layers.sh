#!/usr/bin/env bash
# http_layers.sh - what the HTTP layer costs tintab-serve on one core: each
# server of bench/http_layers (a bare epoll loop, the same sending the
# answers of one wakeup together, libmicrohttpd as
# tintab-serve sets it up, Boost.Beast when it was built) with the fixed
# /health answer and with one random colour a request, and tintab-serve
# itself (/health and one colour), each pinned to core 0 with wrk on cores
# 1-4 (-t4 -c64, the random colours of bench/serve.sh, fixed seeds), on
# 30,400 generated names (gen_colour_list 32000 ... 11). The servers take
# turns, ROUNDS times (3 by default), so that the VM's other work falls on
# all of them alike; prints every run and the medians in requests/s.
#   bench/http_layers.sh [BUILD_DIR] [SECONDS_A_RUN] [ROUNDS]
# SERVE_CORE and LOAD_CORES (taskset lists) move them off core 0 and
# cores 1-4, when other work is pinned there.
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-5}
rounds=${3:-3}
layers=$build/bench/http_layers
serve=$build/pgms/utils/tintab-serve
. "$here/timing.sh"
need "$layers" "$serve" "$build/bench/gen_colour_list"
for tool in wrk curl taskset python3; do
  command -v "$tool" >/dev/null || { echo "http_layers.sh: $tool is missing (scripts/setup --tests installs it)" >&2; exit 1; }
done
serve_core=${SERVE_CORE:-0}
load_cores=${LOAD_CORES:-1-4}
enter_scratch
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/bench/gen_colour_list" 32000 gen.txt gen.bin 11 >/dev/null
# One request a call: /health, or one random colour from a fixed seed for
# each of wrk's threads (bench/random_requests.lua, as bench/serve.sh's).
requests=$here/random_requests.lua

# Which servers: "LAYER ANSWER", the layer "serve" for tintab-serve itself.
servers=("epoll fixed" "epoll colour" "epoll-batched fixed" "epoll-batched colour")
if ! "$layers" --layers | grep -qx mhd; then
  echo "http_layers.sh: http_layers was built without libmicrohttpd: no mhd rows"
else
  servers+=("mhd fixed" "mhd colour")
fi
if ! "$layers" --layers | grep -qx beast; then
  echo "http_layers.sh: http_layers was built without Boost's headers: no beast rows"
else
  servers+=("beast fixed" "beast colour")
fi
servers+=("serve fixed" "serve colour")

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start LAYER ANSWER: the server on core 0, waited for until it answers.
start() {
  port=$(free_port)
  if [ "$1" = serve ]; then
    taskset -c "$serve_core" "$serve" --quiet --listen=127.0.0.1:"$port" gen.txt 2>serve.log &
  else
    taskset -c "$serve_core" "$layers" "$1" "$2" "$port" gen.txt 2>layers.log &
  fi
  pid=$!
  for _ in $(seq 2000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/health" 2>/dev/null)" = 200 ] && return
    sleep 0.005
  done
  echo "http_layers.sh: $1 $2 did not answer" >&2
  exit 1
}
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=; }

# load ANSWER: one wrk run on cores 1-4; prints its requests/s, or ends
# the script on any error or answer other than 200.
load() {
  BENCH_VALUES=$([ "$1" = fixed ] && echo health || echo 1) taskset -c "$load_cores" wrk -t4 -c64 -d"$seconds"s -s "$requests" \
    "http://127.0.0.1:$port/" > wrk.out 2>&1
  if grep -qE 'Non-2xx|Socket errors' wrk.out; then
    echo "http_layers.sh: errors under load:" >&2
    cat wrk.out >&2
    exit 1
  fi
  awk '/Requests\/sec:/ { printf "%.0f\n", $2 }' wrk.out
}

declare -A runs
for round in $(seq "$rounds"); do
  for s in "${servers[@]}"; do
    set -- $s
    start "$1" "$2"
    runs[$s]="${runs[$s]:-} $(load "$2")"
    stop
  done
done

printf '\n%-22s %10s   %s\n' server median_rps "runs (requests/s)"
for s in "${servers[@]}"; do
  set -- $s
  label="$1 $2"
  [ "$1" != serve ] || label="tintab-serve $([ "$2" = fixed ] && echo /health || echo colour)"
  printf '%-22s %10s  %s\n' "$label" "$(tr ' ' '\n' <<<"${runs[$s]}" | grep . | median)" "${runs[$s]}"
done
echo "wrk -t4 -c64 -d${seconds}s on cores $load_cores, each server on core $serve_core; $rounds rounds, the servers in turn;" \
  "30,400 names; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
