#!/usr/bin/env bash
# near_earlier.sh - the nearest-colour search of this build beside an earlier
# one, in one run, on the databases near_batch.sh builds (31,918 and 950,000
# generated names):
#   1. one query's cost: `--near=-` over 20,001 seeded random colours less
#      the same over one colour (medians of RUNS, the builds taking turns);
#   2. `--unique` over 1,000 copies of one colour, 1,000 colours packed in a
#      cube of step 3, 1,000 greys (every level about four times) and 1,000
#      random colours: the time of each, and the total of the printed
#      differences (the earlier build's once, however long it takes);
#   3. every answer compared byte for byte with cmp: a single --near, the
#      --near=- batches at --count=1, 5 and 50, the four --unique batches,
#      and tintab-serve's answers (plain requests against the earlier
#      tintab-serve; noduplicates=true, which the earlier one took for at
#      most 170 colours, against the earlier --unique).
#   bench/near_earlier.sh [BUILD_DIR] EARLIER_BUILD_DIR [RUNS]
# Build the earlier one in a scratch worktree, for instance
#   git worktree add /tmp/earlier 63b9020 && cmake -S /tmp/earlier -B /tmp/earlier/build \
#     -DTINTAB_BENCH=ON && cmake --build /tmp/earlier/build -j6
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
earlier=$(cd "${2:?give the earlier build folder}" && pwd)
runs=${3:-5}
dump=$build/pgms/utils/tintab-dump
old_dump=$earlier/pgms/utils/tintab-dump
. "$here/timing.sh"
need "$dump" "$old_dump" "$build/pgms/utils/tintab" "$build/pgms/utils/tintab-serve" \
  "$earlier/pgms/utils/tintab-serve" "$build/bench/gen_colour_list" "$build/bench/runstat"
command -v curl > /dev/null || { echo "near_earlier.sh: curl is needed (scripts/setup --tests)" >&2; exit 1; }
enter_scratch
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
rs=$build/bench/runstat

make_distinct_db "$build"
"$build/bench/gen_colour_list" 1020000 big-all.txt big-records.bin 7
awk -F'\t' '/^!/ { next } $2 ~ /[a-z]/ && n < 950000 { print; n++ }' big-all.txt > big.txt
"$build/pgms/utils/tintab" big big.txt
rm -f big-all.txt big-records.bin
python3 -c '
import random
r = random.Random(35)
with open("q20001.txt", "w") as f:
    for _ in range(20001): f.write("#%02x%02x%02x\n" % (r.randrange(256), r.randrange(256), r.randrange(256)))
r = random.Random(28)
with open("u_random.txt", "w") as f:
    for _ in range(1000): f.write("#%02x%02x%02x\n" % (r.randrange(256), r.randrange(256), r.randrange(256)))
with open("u_same.txt", "w") as f: f.write("#5d843a\n" * 1000)
with open("u_packed.txt", "w") as f:
    for i in range(10):
        for j in range(10):
            for k in range(10): f.write("#%02x%02x%02x\n" % (40 + 3 * i, 120 + 3 * j, 50 + 3 * k))
with open("u_greys.txt", "w") as f:
    for i in range(1000): f.write("#%02x%02x%02x\n" % ((i * 256 // 1000,) * 3))'
head -1 q20001.txt > q1.txt

# 1. One query: the batch less the batch of one, each a median.
batch() { time_quiet "$rs" sh -c 'exec "$0" --colour=never --near=- "$1" < "$2"' "$1" "$2" "$3"; }
for db in db big; do
  n=$runs
  [ "$db" = db ] || n=$(( runs < 3 ? runs : 3 ))
  rm -f new_all.t new_one.t old_all.t old_one.t
  for ((i = 0; i < n; i++)); do
    batch "$dump" "$db" q20001.txt >> new_all.t
    batch "$old_dump" "$db" q20001.txt >> old_all.t
    batch "$old_dump" "$db" q1.txt >> old_one.t
    batch "$dump" "$db" q1.txt >> new_one.t
  done
  awk -v db="$db" -v na="$(median < new_all.t)" -v n1="$(median < new_one.t)" -v oa="$(median < old_all.t)" \
    -v o1="$(median < old_one.t)" 'BEGIN {
      q_new = (na - n1) / 20000 * 1e6; q_old = (oa - o1) / 20000 * 1e6
      printf "one query, %s: this %.2f us, earlier %.2f us, ratio %.3f (20,001 colours %.3f s / %.3f s, one %.3f s / %.3f s)\n",
        db == "db" ? "31,918 names" : "950,000 names", q_new, q_old, q_new / q_old, na, oa, n1, o1 }'
done

# 2. --unique, once each; the totals of the printed differences.
total() { awk -F'\t' '{ t += $2 } END { printf "%.2f", t }' "$1"; }
for case in same packed greys random; do
  t_new=$(time_quiet "$rs" sh -c 'exec "$0" --colour=never --near=- --unique db < "$1"' "$dump" "u_$case.txt")
  "$dump" --colour=never --near=- --unique db < "u_$case.txt" > "u_$case.new"
  t_old=$(time_quiet "$rs" sh -c 'exec "$0" --colour=never --near=- --unique db < "$1" > "$2"' "$old_dump" \
    "u_$case.txt" "u_$case.old")
  printf -- '--unique, 1,000 %-7s this %8.3f s, total %s; earlier %8.3f s, total %s\n' "$case:" "$t_new" \
    "$(total "u_$case.new")" "$t_old" "$(total "u_$case.old")"
done

# 3. The same bytes.
same() {
  if cmp -s "$1" "$2"; then echo "  same: $3 ($(wc -l < "$1") lines)"; else echo "  DIFFERENT: $3"; status=1; fi
}
status=0
echo "cmp of every answer against the earlier build:"
for db in db big; do
  "$dump" --colour=never --near=#5d843a "$db" > near.new
  "$old_dump" --colour=never --near=#5d843a "$db" > near.old
  same near.new near.old "--near=#5d843a over $db"
  for count in 1 5 50; do
    [ "$db" = db ] || [ "$count" != 50 ] || continue
    "$dump" --colour=never --near=- --count=$count "$db" < q20001.txt > batch.new
    "$old_dump" --colour=never --near=- --count=$count "$db" < q20001.txt > batch.old
    same batch.new batch.old "--near=- --count=$count over $db, 20,001 colours"
  done
done
for case in same packed greys random; do same "u_$case.new" "u_$case.old" "--unique over db, 1,000 $case"; done

# tintab-serve: this one and the earlier one on db.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
start_serve() {
  port=$(free_port)
  "$1" --quiet --listen=127.0.0.1:"$port" db 2> serve.log &
  pids+=("$!")
  for _ in $(seq 2000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/health" 2>/dev/null)" = 200 ] && break
    sleep 0.005
  done
}
# names SUFFIX FILE...: the names tintab-serve gives the colours of each
# file in one request, one a line.
names() {
  local suffix=$1 f
  shift
  for f; do
    curl -s "http://127.0.0.1:$port/v1/?values=$(sed 's/^#//' "$f" | paste -sd, -)$suffix" |
      python3 -c 'import json, sys; [print(c["name"]) for c in json.load(sys.stdin)["colors"]]'
  done
}
head -20000 q20001.txt | split -l 1000 - chunk.
start_serve "$build/pgms/utils/tintab-serve"
names "" chunk.* > serve_plain.new
names "&noduplicates=true" u_same.txt u_packed.txt u_greys.txt u_random.txt > serve_unique.new
kill "${pids[-1]}"
start_serve "$earlier/pgms/utils/tintab-serve"
names "" chunk.* > serve_plain.old
kill "${pids[-1]}"
cat u_same.old u_packed.old u_greys.old u_random.old | cut -f3 | cut -d' ' -f4- > serve_unique.old
same serve_plain.new serve_plain.old "tintab-serve, 20,000 colours in requests of 1,000"
same serve_unique.new serve_unique.old "tintab-serve noduplicates=true, the four batches of 1,000, against the earlier --unique"
echo "medians of $runs runs ($(( runs < 3 ? runs : 3 )) at 950,000 names); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
