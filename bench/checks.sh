#!/usr/bin/env bash
# checks.sh - what the checks of a whole read cost (the walk's count against
# gdbm_count() and the bucket directory against its buckets): a plain dump,
# a 1,000-line update and a --salvage of a database of 31,918 distinct
# names, by this build and, side by side, by a build without the checks.
# Medians of RUNS, interleaved, output to /dev/null.
#   bench/checks.sh [BUILD_DIR] [EARLIER_BUILD_DIR|-] [RUNS]
# Without EARLIER_BUILD_DIR only this build is timed.
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
earlier=${2:--}
[ "$earlier" = - ] && earlier= || earlier=$(cd "$earlier" && pwd)
runs=${3:-21}
. "$here/timing.sh"
need "$build/pgms/utils/tintab-dump" "$build/pgms/utils/tintab" "$build/bench/gen_colour_list" "$build/bench/runstat"
enter_scratch
make_distinct_db "$build"
cp db.dir start.dir
cp db.pag start.pag
"$build/bench/gen_colour_list" 1000 update.txt records.bin 2
cp update.txt db.txt.update
mkdir tmp

builds=("$build")
[ -n "$earlier" ] && builds+=("$earlier")
for ((i = 0; i < runs; i++)); do
  for b in "${builds[@]}"; do
    tag=$(echo "$b" | md5sum | cut -c1-8)
    time_quiet "$build/bench/runstat" "$b/pgms/utils/tintab-dump" --colour=never db >> "dump.$tag"
    TMPDIR=$PWD/tmp time_quiet "$build/bench/runstat" "$b/pgms/utils/tintab-dump" --salvage db >> "salvage.$tag"
    cp start.dir db.dir
    cp start.pag db.pag
    sync
    time_quiet "$build/bench/runstat" "$b/pgms/utils/tintab" out db.txt.update >> "update.$tag"
    cp start.dir db.dir
    cp start.pag db.pag
  done
done
printf '%-10s %10s %10s %10s %14s\n' build dump_s update_s salvage_s salvage/dump
for b in "${builds[@]}"; do
  tag=$(echo "$b" | md5sum | cut -c1-8)
  name=this
  [ "$b" = "$build" ] || name=earlier
  awk -v n="$name" -v d="$(median < "dump.$tag")" -v u="$(median < "update.$tag")" -v s="$(median < "salvage.$tag")" \
    'BEGIN { printf "%-10s %10.4f %10.4f %10.4f %14.2f\n", n, d, u, s, s / d }'
done
if [ -n "$earlier" ]; then
  t=$(echo "$build" | md5sum | cut -c1-8); e=$(echo "$earlier" | md5sum | cut -c1-8)
  awk -v d1="$(median < "dump.$t")" -v d0="$(median < "dump.$e")" -v u1="$(median < "update.$t")" \
    -v u0="$(median < "update.$e")" -v s1="$(median < "salvage.$t")" -v s0="$(median < "salvage.$e")" \
    'BEGIN { printf "this/earlier: dump %.2f, update %.2f, salvage %.2f\n", d1 / d0, u1 / u0, s1 / s0 }'
fi
echo "$(wc -l < db.txt) records; medians of $runs runs each; $(nproc) cores"
