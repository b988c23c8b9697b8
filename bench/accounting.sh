#!/usr/bin/env bash
# accounting.sh - what the space accounting costs: a plain dump of 31,918
# and of 1,000,000 records, and an update of 1,000 lines into the 31,918
# (which checks the copy before and after its stores), by this build and,
# side by side, by an earlier one; then the layout check alone on each
# database (bench/space_account), the accounting's own figure. Medians of
# RUNS (RUNS / 4 at a million, at least 3), interleaved, output to
# /dev/null.
#   bench/accounting.sh [BUILD_DIR] [EARLIER_BUILD_DIR|-] [RUNS]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
earlier=${2:--}
[ "$earlier" = - ] && earlier= || earlier=$(cd "$earlier" && pwd)
runs=${3:-11}
. "$here/timing.sh"
need "$build/pgms/utils/tintab-dump" "$build/pgms/utils/tintab" "$build/bench/gen_colour_list" "$build/bench/runstat" \
  "$build/bench/space_account"
enter_scratch
make_distinct_db "$build" >/dev/null 2>&1
cp db.dir start.dir
cp db.pag start.pag
"$build/bench/gen_colour_list" 1000 update.txt records.bin 2
"$build/bench/gen_colour_list" 1000000 million.txt million.bin 5
cp million.txt big.txt
"$build/pgms/utils/tintab" out big.txt 2>/dev/null
big_runs=$(( runs / 4 > 3 ? runs / 4 : 3 ))

builds=("$build")
[ -n "$earlier" ] && builds+=("$earlier")
tag() { echo "$1" | md5sum | cut -c1-8; }
for ((i = 0; i < runs; i++)); do
  for b in "${builds[@]}"; do
    t=$(tag "$b")
    time_quiet "$build/bench/runstat" "$b/pgms/utils/tintab-dump" --colour=never db >> "dump.$t"
    cp start.dir db.dir
    cp start.pag db.pag
    cp update.txt db.txt
    sync
    time_quiet "$build/bench/runstat" "$b/pgms/utils/tintab" out db.txt >> "update.$t"
    cp start.dir db.dir
    cp start.pag db.pag
    if [ "$i" -lt "$big_runs" ]; then
      time_quiet "$build/bench/runstat" "$b/pgms/utils/tintab-dump" --colour=never big >> "big.$t"
    fi
  done
done
printf '%-10s %12s %12s %12s\n' build dump_31918_s update_s dump_1M_s
for b in "${builds[@]}"; do
  t=$(tag "$b")
  name=this
  [ "$b" = "$build" ] || name=earlier
  printf '%-10s %12.4f %12.4f %12.4f\n' "$name" "$(median < "dump.$t")" "$(median < "update.$t")" "$(median < "big.$t")"
done
if [ -n "$earlier" ]; then
  t=$(tag "$build"); e=$(tag "$earlier")
  awk -v d1="$(median < "dump.$t")" -v d0="$(median < "dump.$e")" -v u1="$(median < "update.$t")" \
    -v u0="$(median < "update.$e")" -v b1="$(median < "big.$t")" -v b0="$(median < "big.$e")" \
    'BEGIN { printf "this/earlier: dump 31,918 %.2f, update %.2f, dump 1M %.2f\n", d1 / d0, u1 / u0, b1 / b0 }'
fi
echo "medians of $runs runs ($big_runs at 1M); $(nproc) cores"
for f in db.pag big.pag; do
  for ((i = 0; i < 3; i++)); do "$build/bench/space_account" "$f"; done
done
