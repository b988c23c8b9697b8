#!/usr/bin/env bash
# near.sh - what naming a colour costs: one `tintab-dump --near` query
# against a plain `tintab-dump` of the same database of 31,918 generated
# names (medians of RUNS, interleaved, output to /dev/null), then the
# library's own rate over 1,000 queries in one process (bench/near_bench).
#   bench/near.sh [BUILD_DIR] [RUNS]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
dump=$build/pgms/utils/tintab-dump
. "$here/timing.sh"
need "$dump" "$build/pgms/utils/tintab" "$build/bench/gen_colour_list" "$build/bench/runstat" "$build/bench/near_bench"
enter_scratch

make_distinct_db "$build"
rm -f dump.t near.t
for ((i = 0; i < runs; i++)); do
  time_quiet "$build/bench/runstat" "$dump" --colour=never db >> dump.t
  time_quiet "$build/bench/runstat" "$dump" --colour=never --near=#5d843a db >> near.t
done
d=$(median < dump.t); n=$(median < near.t)
printf '%-8s %10s %10s %10s\n' records dump_s near_s near/dump
awk -v r="$("$dump" --colour=never db | wc -l)" -v d="$d" -v n="$n" \
  'BEGIN { printf "%-8s %10.4f %10.4f %10.2f\n", r, d, n, n / d }'
echo "medians of $runs runs each; $(nproc) cores"
"$build/bench/near_bench" db 1000 7
