#!/usr/bin/env bash
# near_batch.sh - naming a palette in one run, measured side by side:
#   1. 1,000 seeded random colours through `tintab-dump --near=- --count=1`
#      over 31,918 generated names, against npm's nearest-color naming the
#      same 1,000 over the same names in one node process (its start-up
#      counted, as ours is), and how many of its answers are the CIEDE2000
#      nearest;
#   2. the same 1,000 colours over 950,000 names, against one single --near
#      at that size;
#   3. one single --near of this build against an earlier one (main unless
#      EARLIER_BUILD is given), at both sizes;
#   4. --unique once over 1,000 random colours and over 1,000 packed close.
# Medians of RUNS, interleaved, output to /dev/null. nearest-color is
# installed here, in the scratch folder, and nowhere else.
#   bench/near_batch.sh [BUILD_DIR] [EARLIER_BUILD_DIR|-] [RUNS]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
earlier=${2:--}
[ "$earlier" = - ] && earlier= || earlier=$(cd "$earlier" && pwd)
runs=${3:-11}
dump=$build/pgms/utils/tintab-dump
. "$here/timing.sh"
need "$dump" "$build/pgms/utils/tintab" "$build/bench/gen_colour_list" "$build/bench/runstat" "$build/bench/near_scan"
command -v node > /dev/null && command -v npm > /dev/null || { echo "near_batch.sh: node and npm are needed" >&2; exit 1; }
enter_scratch

if [ -z "$earlier" ]; then
  # The earlier version's tintab-dump, built from git's main in the scratch folder.
  mkdir earlier-src
  git -C "$here/.." archive main | tar -x -C earlier-src
  cmake -S earlier-src -B earlier-build -DTINTAB_TESTS=OFF > /dev/null
  cmake --build earlier-build -j4 --target tintab-dump > /dev/null
  earlier=$PWD/earlier-build
fi
old_dump=$earlier/pgms/utils/tintab-dump
need "$old_dump"

mkdir npm
(cd npm && npm init -y > /dev/null && npm install --no-audit --no-fund --silent nearest-color > /dev/null)

make_distinct_db "$build"
python3 -c '
import random
r = random.Random(28)
for _ in range(1000): print("#%02x%02x%02x" % (r.randrange(256), r.randrange(256), r.randrange(256)))' > queries.txt
# 950,000 distinct generated names.
"$build/bench/gen_colour_list" 1020000 big-all.txt big-records.bin 7
awk -F'\t' '/^!/ { next } $2 ~ /[a-z]/ && n < 950000 { print; n++ }' big-all.txt > big.txt
"$build/pgms/utils/tintab" out big.txt
rm -f big-all.txt big-records.bin

rs=$build/bench/runstat
rm -f *.t
for ((i = 0; i < runs; i++)); do
  time_quiet "$rs" sh -c 'exec "$0" --colour=never --near=- --count=1 db < queries.txt' "$dump" >> batch.t
  time_quiet "$rs" node "$here/nearest_color.js" npm db.txt queries.txt >> node.t
done
# A single query moves most with the machine's load: three times the runs,
# the two builds taking turns at going first.
for ((i = 0; i < 3 * runs; i++)); do
  if ((i % 2)); then
    time_quiet "$rs" "$old_dump" --colour=never --near=#5d843a db >> old_near.t
    time_quiet "$rs" "$dump" --colour=never --near=#5d843a db >> near.t
  else
    time_quiet "$rs" "$dump" --colour=never --near=#5d843a db >> near.t
    time_quiet "$rs" "$old_dump" --colour=never --near=#5d843a db >> old_near.t
  fi
done
big_runs=$(( runs < 5 ? runs : 5 ))
for ((i = 0; i < big_runs; i++)); do
  time_quiet "$rs" sh -c 'exec "$0" --colour=never --near=- --count=1 big < queries.txt' "$dump" >> big_batch.t
  if ((i % 2)); then
    time_quiet "$rs" "$old_dump" --colour=never --near=#5d843a big >> big_old_near.t
    time_quiet "$rs" "$dump" --colour=never --near=#5d843a big >> big_near.t
  else
    time_quiet "$rs" "$dump" --colour=never --near=#5d843a big >> big_near.t
    time_quiet "$rs" "$old_dump" --colour=never --near=#5d843a big >> big_old_near.t
  fi
done

# How many answers are the CIEDE2000 nearest, by a plain scan of every
# record: a name counts when its colour is the nearest colour (another name
# of the very same colour is as near).
"$dump" --colour=never --near=- --count=1 db < queries.txt > ours.out
node "$here/nearest_color.js" npm db.txt queries.txt > theirs.out
"$build/bench/near_scan" db < queries.txt > scan.out
ours_exact=$(awk -F'\t' '
  FILENAME == ARGV[1] { want[$1] = $2; next }
  { split($3, o, " "); if (sprintf("%d %d %d", o[1], o[2], o[3]) == want[$1]) hit++ }
  END { print hit + 0 }' scan.out ours.out)
their_exact=$(awk -F'\t' '
  FILENAME == ARGV[1] { colour[tolower($2)] = $1; next }
  FILENAME == ARGV[2] { want[$1] = $2; next }
  { split(colour[$2], c, " "); if (sprintf("%d %d %d", c[1], c[2], c[3]) == want[$1]) hit++ }
  END { print hit + 0 }' db.txt scan.out theirs.out)

# --unique, once each: the 1,000 random colours, and 1,000 packed in a cube
# of 20 levels a side, where most of them must move far to get a name of
# their own.
python3 -c '
import random
r = random.Random(5)
for _ in range(1000): print("#%02x%02x%02x" % (r.randrange(40, 60), r.randrange(120, 140), r.randrange(50, 70)))' > packed.txt
unique_random=$(time_quiet "$rs" sh -c 'exec "$0" --near=- --unique db < queries.txt' "$dump")
unique_packed=$(time_quiet "$rs" sh -c 'exec "$0" --near=- --unique db < packed.txt' "$dump")

b=$(median < batch.t); n=$(median < node.t); s=$(median < near.t); o=$(median < old_near.t)
bb=$(median < big_batch.t); bs=$(median < big_near.t); bo=$(median < big_old_near.t)
printf '%-50s %10s %10s %8s\n' "case" "this_s" "other_s" "ratio"
awk -v b="$b" -v n="$n" -v s="$s" -v o="$o" -v bb="$bb" -v bs="$bs" -v bo="$bo" 'BEGIN {
  printf "%-50s %10.4f %10.4f %8.2f\n", "1,000 colours, 31,918 names: --near=- / nearest-color", b, n, b / n
  printf "%-50s %10.4f %10.4f %8.2f\n", "1,000 colours, 950,000 names: --near=- / one --near", bb, bs, bb / bs
  printf "%-50s %10.4f %10.4f %8.2f\n", "one --near, 31,918 names: this / earlier", s, o, s / o
  printf "%-50s %10.4f %10.4f %8.2f\n", "one --near, 950,000 names: this / earlier", bs, bo, bs / bo
}'
echo "answers that are the CIEDE2000 nearest (a plain scan's): tintab-dump $ours_exact/1000, nearest-color $their_exact/1000"
echo "--unique over 31,918 names, one run each: 1,000 random colours $unique_random s; 1,000 packed in a 20-level cube $unique_packed s"
echo "medians of $runs runs ($((3 * runs)) for one --near at 31,918 names, $big_runs at 950,000); $(nproc) cores"
