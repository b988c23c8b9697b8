#!/usr/bin/env bash
# curve.sh - how the provider's cost grows with the database: the floor with
# gdbm's default settings and with the builder's setting (dbm_tuning.h), on
# 100,000 to 1,000,000 records, and tintab itself.
#   bench/curve.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/tintab-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
. "$here/timing.sh"
time_of() {
  local ts=""
  for ((i = 0; i < runs; i++)); do
    ts="$ts $(fresh_run "$build/bench/runstat" "$@" | cut -d' ' -f1)"
  done
  echo $ts | tr ' ' '\n' | median
}
printf '%-9s %14s %12s %10s %14s\n' entries untuned_floor_s floor_s tintab_s untuned/floor
for n in 100000 300000 1000000; do
  "$build/bench/gen_colour_list" "$n" db.txt records.bin
  u=$(time_of "$build/bench/tintab_floor" --untuned records.bin db)
  f=$(time_of "$build/bench/tintab_floor" records.bin db)
  t=$(time_of "$build/pgms/utils/tintab" out db.txt)
  awk -v n="$n" -v u="$u" -v f="$f" -v t="$t" 'BEGIN { printf "%-9s %14.3f %12.3f %10.3f %14.2f\n", n, u, f, t, u / f }'
done
echo "medians of $runs runs each"
