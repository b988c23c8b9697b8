#!/usr/bin/env bash
# lint_scale.sh - tintab-lint of a generated list of ENTRIES names (default
# 1,000,000) against a fresh tintab build of the same list: wall time and
# peak memory of the build, of the lint with the default options, and of
# the lint with --max-findings=1000 (medians of RUNS, output to /dev/null).
# With EARLIER_BUILD_DIR, that build's lint runs beside this one's, in the
# same loop, and the findings of the two are compared with cmp.
#   bench/lint_scale.sh [BUILD_DIR] [RUNS] [ENTRIES] [EARLIER_BUILD_DIR]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
entries=${3:-1000000}
earlier=${4:+$(cd "$4" && pwd)}
bin=$build/pgms/utils
. "$here/timing.sh"
need "$bin/tintab" "$bin/tintab-lint" "$build/bench/gen_colour_list" "$build/bench/runstat"
enter_scratch

"$build/bench/gen_colour_list" "$entries" list.txt records.bin 7
"$bin/tintab-lint" list.txt > /dev/null 2> lint.err || true

# stat_run STATUS_MOST COMMAND...: "SECONDS MAXRSS_KIB" of one run, its output to /dev/null.
stat_run() {
  local most=$1
  shift
  set -- $("$build/bench/runstat" sh -c 'exec "$0" "$@" >/dev/null 2>&1' "$@")
  [ "$3" -le "$most" ] || { echo "${0##*/}: a run failed with status $3" >&2; exit 1; }
  echo "$1 $2"
}
rm -f build.t lint.t cap.t old.t
for ((i = 0; i < runs; i++)); do
  rm -f list.dir list.pag
  sync
  stat_run 0 "$bin/tintab" out list.txt >> build.t
  stat_run 1 "$bin/tintab-lint" list.txt >> lint.t
  [ -z "$earlier" ] || stat_run 1 "$earlier/pgms/utils/tintab-lint" list.txt >> old.t
  stat_run 1 "$bin/tintab-lint" --max-findings=1000 list.txt >> cap.t
done
col() { awk -v c="$1" '{ print $c }' "$2" | median; }
bt=$(col 1 build.t) bm=$(col 2 build.t) lt=$(col 1 lint.t) lm=$(col 2 lint.t) ct=$(col 1 cap.t) cm=$(col 2 cap.t)
printf '%-22s %10s %10s %10s %10s\n' run seconds x_build peak_KiB x_build
awk -v bt="$bt" -v bm="$bm" -v lt="$lt" -v lm="$lm" -v ct="$ct" -v cm="$cm" 'BEGIN {
  printf "%-22s %10.2f %10.2f %10d %10.2f\n", "tintab (fresh build)", bt, 1, bm, 1
  printf "%-22s %10.2f %10.2f %10d %10.2f\n", "tintab-lint", lt, lt / bt, lm, lm / bm
  printf "%-22s %10.2f %10.2f %10d %10.2f\n", "--max-findings=1000", ct, ct / bt, cm, cm / bm }'
if [ -n "$earlier" ]; then
  ot=$(col 1 old.t) om=$(col 2 old.t)
  awk -v bt="$bt" -v bm="$bm" -v ot="$ot" -v om="$om" 'BEGIN {
    printf "%-22s %10.2f %10.2f %10d %10.2f\n", "earlier tintab-lint", ot, ot / bt, om, om / bm }'
  # The same findings, byte for byte, compared as they stream (the summary
  # on stderr begins with each program's own path).
  if cmp -s <("$bin/tintab-lint" list.txt 2>/dev/null) <("$earlier/pgms/utils/tintab-lint" list.txt 2>/dev/null); then
    echo "findings: the same bytes as the earlier build's (cmp)"
  else
    echo "findings: DIFFERENT from the earlier build's"
  fi
fi
echo "lint: $(sed 's/^[^:]*:  //' lint.err)"
echo "$entries entries; medians of $runs runs each; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $(uname -r)"
