#!/usr/bin/env bash
# salvage.sh - what `tintab-dump --salvage` costs on a whole database of
# 31,918 generated names (a private copy of the .pag, a check of every
# bucket, then the records as the plain dump prints them), against a plain
# `tintab-dump` of it: medians of RUNS, interleaved, output to /dev/null.
#   bench/salvage.sh [BUILD_DIR] [RUNS]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
dump=$build/pgms/utils/tintab-dump
. "$here/timing.sh"
need "$dump" "$build/pgms/utils/tintab" "$build/bench/gen_colour_list" "$build/bench/runstat"
enter_scratch
make_distinct_db "$build"
mkdir tmp
rm -f dump.t salvage.t
for ((i = 0; i < runs; i++)); do
  time_quiet "$build/bench/runstat" "$dump" --colour=never db >> dump.t
  TMPDIR=$PWD/tmp time_quiet "$build/bench/runstat" "$dump" --salvage db >> salvage.t
done
d=$(median < dump.t); s=$(median < salvage.t)
printf '%-8s %10s %10s %14s\n' records dump_s salvage_s salvage/dump
awk -v r="$("$dump" db | wc -l)" -v d="$d" -v s="$s" 'BEGIN { printf "%-8s %10.4f %10.4f %14.2f\n", r, d, s, s / d }'
echo "medians of $runs runs each; $(nproc) cores"
