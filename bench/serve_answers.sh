#!/usr/bin/env bash
# serve_answers.sh - tintab-serve's answers, byte for byte, from two builds:
# 28 fixed requests (one colour, a path of two, ten colours with and without
# noduplicates=true, three copies of one colour with noduplicates, another
# list, name searches by query and by path, /v1/lists/, the whole list
# plain and in gzip, one colour in gzip, bad values, an unknown list, a
# parameter given twice, an unknown path, /health, / as JSON and as HTML,
# /openapi.json, a swatch, a bad escape, goodnamesonly, short hex) against
# two lists (30,400 generated records and sample/colours.txt), each
# answer's status line, headers and body compared with cmp. Left aside:
# the Date header, the load times in the bodies ("loaded", "timestamp"),
# and the ETags of the answers that carry them or a whole list, which
# change with each load. Both builds must serve colour lists.
#   bench/serve_answers.sh BUILD_DIR EARLIER_BUILD_DIR
# Exit status 0 when every answer is the same, 1 when one differs; the
# differing answers are kept in a folder it names.
set -euo pipefail
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
[ $# -eq 2 ] || { echo "usage: bench/serve_answers.sh BUILD_DIR EARLIER_BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
earlier=$(cd "$2" && pwd)
. "$here/timing.sh"
need "$build/pgms/utils/tintab-serve" "$earlier/pgms/utils/tintab-serve" "$build/bench/gen_colour_list"
command -v curl >/dev/null || { echo "serve_answers.sh: curl is missing (scripts/setup --tests installs it)" >&2; exit 1; }
enter_scratch
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

"$build/bench/gen_colour_list" 32000 gen.txt gen.bin 11
cp "$here/../sample/colours.txt" colours.txt

ten="12ab34,ffffff,000000,808080,ff0000,00ff00,0000ff,a1b2c3,fedcba,135790"
# Each request: "load" when its ETag changes with the load, a header to
# send (or none), and the target.
cat > requests.txt <<LIST
||/v1/?values=aaffcc
||/v1/aaffcc,5d6e7f
||/v1/?values=$ten
||/v1/?values=$ten&noduplicates=true
||/v1/?values=aaffcc,aaffcc,aaffcc&noduplicates=true
||/v1/?values=$ten&list=colours
||/v1/names/?name=ber
||/v1/names/ka
||/v1/names/?name=an&maxResults=50
||/v1/names/?name=zzzzqq
load||/v1/lists/
load||/v1/
load|Accept-Encoding: gzip|/v1/
|Accept-Encoding: gzip|/v1/?values=aaffcc
||/v1/?values=zzz
load||/v1/?values=
||/v1/?values=aaffcc&list=nope
||/v1/?values=aaffcc&values=bbccdd
||/nothing
load||/health
||/
|Accept: text/html|/
||/openapi.json
||/v1/swatch/?color=aaffcc&name=kiln%20ember
||/v1/?values=%ZZ
||/v1/?values=aaffcc&goodnamesonly=true
||/v1/?values=fff,00f
load||/v1/?list=colours
LIST

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# record SERVE OUT: starts SERVE on both lists, waits until it names a
# colour and finds a name (the name index is made after start-up), and
# keeps each answer's status and headers (OUT/N.h) and body (OUT/N.b).
record() {
  local serve=$1 out=$2 port pid i=0 load header target
  mkdir -p "$out"
  port=$(free_port)
  "$serve" --quiet --listen=127.0.0.1:"$port" gen.txt colours.txt 2>"$out.log" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/v1/names/?name=ber" 2>/dev/null)" = 200 ] && break
    sleep 0.01
  done
  while IFS='|' read -r load header target; do
    i=$((i + 1))
    local args=()
    [ -z "$header" ] || args=(-H "$header")
    curl -s -D "$out/$i.raw" -o "$out/$i.b" "${args[@]}" "http://127.0.0.1:$port$target"
    if [ "$load" = load ]; then
      grep -vi -e '^date:' -e '^etag:' "$out/$i.raw" > "$out/$i.h"
    else
      grep -vi '^date:' "$out/$i.raw" > "$out/$i.h"
    fi
    sed -E -i 's/"(loaded|timestamp)":"[^"]*"/"\1":""/g' "$out/$i.b"
    rm "$out/$i.raw"
  done < requests.txt
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pids=()
}

record "$build/pgms/utils/tintab-serve" new
record "$earlier/pgms/utils/tintab-serve" old
differ=0
count=$(wc -l < requests.txt)
for i in $(seq "$count"); do
  for part in h b; do
    if ! cmp -s "old/$i.$part" "new/$i.$part"; then
      echo "differs: request $i ($(sed -n "${i}p" requests.txt)), its $([ $part = h ] && echo headers || echo body)"
      differ=1
    fi
  done
done
if [ $differ = 0 ]; then
  echo "all $count answers the same (headers and bodies)"
  exit 0
fi
kept=$(mktemp -d "${TMPDIR:-/tmp}/serve-answers-XXXXXX")
cp -r old new requests.txt "$kept"
echo "the answers are kept in $kept"
exit 1
