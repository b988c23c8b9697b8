#!/usr/bin/env bash
# block_sizes.sh - how gdbm's bucket block size changes the time of a fresh
# build: the durable floor (tintab_floor) with gdbm's default layout against
# the same floor on a .pag made new with each candidate block size, on the
# same generated records, runs interleaved. Prints medians, ratios to the
# default, peak memory and the size of the .pag.
#   bench/block_sizes.sh [BUILD_DIR] [RUNS] [ENTRIES...]
# Defaults: build, 7 runs, 30000 300000 1000000 entries; candidates in
# BLOCK_SIZES (default "4096 8192 16384 32768 65536").
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
shift 2 2>/dev/null || shift $#
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30000 300000 1000000)
read -r -a blocks <<< "${BLOCK_SIZES:-4096 8192 16384 32768 65536}"
floor=$build/bench/tintab_floor
gen=$build/bench/gen_colour_list
runstat=$build/bench/runstat
. "$here/timing.sh"
need "$floor" "$gen" "$runstat"
enter_scratch

printf '%-9s %9s %11s %11s %8s %10s %10s\n' entries block floor_s block_s ratio peak_KiB pag_KiB
for n in "${sizes[@]}"; do
  "$gen" "$n" db.txt records.bin
  who=(default "${blocks[@]}")
  rm -f ./*.t
  for ((i = 0; i < runs; i++)); do
    # Each round starts one further along, so that each goes first equally often.
    for ((j = 0; j < ${#who[@]}; j++)); do
      w=${who[(i + j) % ${#who[@]}]}
      if [ "$w" = default ]; then
        fresh_run "$runstat" "$floor" records.bin db >> default.t
      else
        fresh_run "$runstat" "$floor" records.bin db "$w" >> "$w.t"
      fi
      [ "$i" -gt 0 ] || echo $(( $(stat -c %s db.pag) / 1024 )) > "$w.kib"
    done
  done
  d=$(cut -d' ' -f1 default.t | median)
  for w in "${who[@]}"; do
    t=$(cut -d' ' -f1 "$w.t" | median); m=$(cut -d' ' -f2 "$w.t" | median)
    awk -v n="$n" -v w="$w" -v d="$d" -v t="$t" -v m="$m" -v k="$(cat "$w.kib")" \
      'BEGIN { printf "%-9s %9s %11.4f %11.4f %8.3f %10d %10d\n", n, w, d, t, t / d, m, k }'
  done
done
echo "medians of $runs runs each; $(nproc) cores; $(uname -r)"
