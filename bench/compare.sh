#!/usr/bin/env bash
# compare.sh - times tintab, the provider floor (a bare dbm_store loop over
# pre-made records) and the Perl version of the same job, side by side on
# generated lists, and prints medians and ratios. Runs are interleaved so
# that all three see the same machine. perl/floor is the most that
# perl/tintab can be for any program storing through the same provider: no
# program stores the records faster than the floor does.
#   bench/compare.sh [BUILD_DIR] [RUNS] [ENTRIES...]
# Defaults: build, 15 runs, 30000 and 300000 entries. Build with
#   cmake -S . -B build -DTINTAB_BENCH=ON && cmake --build build -j
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-15}
shift 2 2>/dev/null || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30000 300000)

tool=$build/pgms/utils/tintab
floor=$build/bench/tintab_floor
gen=$build/bench/gen_colour_list
runstat=$build/bench/runstat
perl_version=$here/tintab.pl
. "$here/timing.sh"
need "$tool" "$floor" "$gen" "$runstat"

enter_scratch

# Runs WHO (tool, floor or perl) once on a fresh database; appends
# "seconds maxrss" to FILE.
run_as() {
  local who=$1 file=$2
  case $who in
    tool) fresh_run "$runstat" "$tool" out db.txt ;;
    floor) fresh_run "$runstat" "$floor" records.bin db ;;
    perl) fresh_run "$runstat" perl "$perl_version" out db.txt ;;
  esac >> "$file"
}

printf '%-9s %11s %11s %11s %12s %12s %11s %10s %10s\n' entries floor_s tintab_s perl_s tintab/floor perl/tintab perl/floor floor_KiB tintab_KiB
for n in "${sizes[@]}"; do
  "$gen" "$n" db.txt records.bin
  rm -f floor.t tool.t perl.t
  # Check once that all three store exactly the same records.
  for who in tool floor perl; do
    run_as "$who" check.t
    perl -MNDBM_File -MFcntl -e 'tie %h, "NDBM_File", "db", O_RDONLY, 0 or die; print map { "$_=" . unpack("H*", $h{$_}) . "\n" } sort keys %h' > "$who.rec"
  done
  cmp -s floor.rec tool.rec || { echo "compare.sh: tintab and the floor stored different records" >&2; exit 1; }
  cmp -s perl.rec tool.rec || { echo "compare.sh: tintab and the Perl version stored different records" >&2; exit 1; }
  # Each round starts one further along floor, tool, perl, so that each goes
  # first, second and third equally often.
  order=(floor tool perl)
  for ((i = 0; i < runs; i++)); do
    for ((j = 0; j < 3; j++)); do
      who=${order[(i + j) % 3]}
      run_as "$who" "$who.t"
    done
  done
  f=$(cut -d' ' -f1 floor.t | median); t=$(cut -d' ' -f1 tool.t | median); p=$(cut -d' ' -f1 perl.t | median)
  fm=$(cut -d' ' -f2 floor.t | median); tm=$(cut -d' ' -f2 tool.t | median)
  awk -v n="$n" -v f="$f" -v t="$t" -v p="$p" -v fm="$fm" -v tm="$tm" \
    'BEGIN { printf "%-9s %11.4f %11.4f %11.4f %12.3f %12.3f %11.3f %10d %10d\n", n, f, t, p, t / f, p / t, p / f, fm, tm }'
done
echo "medians of $runs runs each; $(nproc) cores; $(uname -r)"
