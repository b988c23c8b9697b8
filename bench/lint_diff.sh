#!/usr/bin/env bash
# lint_diff.sh - what checking and comparing cost: `tintab-lint` of a list of
# 31,918 generated names against a fresh `tintab` build of the same list, and
# `tintab-diff` of two databases of 31,918 records against one plain
# `tintab-dump` (medians of RUNS, interleaved, output to /dev/null).
#   bench/lint_diff.sh [BUILD_DIR] [RUNS]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
bin=$build/pgms/utils
. "$here/timing.sh"
need "$bin/tintab" "$bin/tintab-dump" "$bin/tintab-lint" "$bin/tintab-diff" "$build/bench/gen_colour_list" \
  "$build/bench/runstat"
enter_scratch

make_distinct_db "$build"  # db.txt and db.dir/db.pag: 31,918 distinct names
# The second database: the same names, one in ten recoloured, one in fifty
# renamed.
awk -F'\t' '/^!/ { print; next } { split($1, c, " ") }
     NR % 10 == 0 { printf "%3d %3d %3d\t%s\n", (c[1] + 7) % 256, c[2], c[3], $2; next }
     NR % 50 == 1 { printf "%s\t%s renamed\n", $1, $2; next } { print }' db.txt > other.txt
"$bin/tintab" out other.txt
records=$("$bin/tintab-dump" --colour=never db | wc -l)
"$bin/tintab-lint" db.txt > lint.out 2> lint.err || true
"$bin/tintab-diff" db other > diff.out 2> diff.err || true

rm -f build.t lint.t dump.t diff.t
for ((i = 0; i < runs; i++)); do
  fresh_run "$build/bench/runstat" "$bin/tintab" out db.txt | cut -d' ' -f1 >> build.t
  time_finding "$build/bench/runstat" "$bin/tintab-lint" db.txt >> lint.t
  time_quiet "$build/bench/runstat" "$bin/tintab-dump" --colour=never db >> dump.t
  time_finding "$build/bench/runstat" "$bin/tintab-diff" db other >> diff.t
done
b=$(median < build.t); l=$(median < lint.t); d=$(median < dump.t); f=$(median < diff.t)
printf '%-8s %10s %10s %10s   %10s %10s %10s\n' records build_s lint_s lint/build dump_s diff_s diff/dump
awk -v r="$records" -v b="$b" -v l="$l" -v d="$d" -v f="$f" \
  'BEGIN { printf "%-8s %10.4f %10.4f %10.2f   %10.4f %10.4f %10.2f\n", r, b, l, l / b, d, f, f / d }'
echo "lint: $(wc -l < lint.out) findings ($(cat lint.err | sed 's/^[^:]*:  //'))"
echo "diff: $(wc -l < diff.out) lines ($(cat diff.err | sed 's/^[^:]*:  //'))"
echo "medians of $runs runs each; $(nproc) cores; $(uname -r)"
