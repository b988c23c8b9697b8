#!/usr/bin/env bash
# update.sh - what the all-or-nothing commit costs on an update: a 1,000-line
# list run over an existing database of 31,918 records, by tintab as it is
# (private copy, fsync, rename) and by tintab made to update in place, the
# way it does in a folder that takes no new file (a test shim refuses it the
# copy). Each run starts from the same database files, after a sync.
#   bench/update.sh [BUILD_DIR] [RUNS]
# Needs the tests and the benchmarks built (-DTINTAB_BENCH=ON).
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
tool=$build/pgms/utils/tintab
shim=$build/tests/libfail_io_preload.so
. "$here/timing.sh"
need "$tool" "$shim" "$build/bench/gen_colour_list" "$build/bench/runstat"
enter_scratch

"$build/bench/gen_colour_list" 31918 db.txt records.bin 1
"$tool" out db.txt
cp db.dir start.dir
cp db.pag start.pag
"$build/bench/gen_colour_list" 1000 update.txt records.bin 2
cp update.txt db.txt.update

# Runs one update from the starting database; prints "SECONDS MAXRSS_KIB".
update_once() {
  cp start.dir db.dir
  cp start.pag db.pag
  sync
  set -- $("$build/bench/runstat" "$@" 2>/dev/null)
  [ "$3" -eq 0 ] || { echo "update.sh: a run failed with status $3" >&2; exit 1; }
  echo "$1 $2"
}
rm -f copy.t inplace.t
for ((i = 0; i < runs; i++)); do
  update_once "$tool" out db.txt.update >> copy.t
  update_once env LD_PRELOAD="$shim" FAIL_CALL=open FAIL_SUFFIX=.tintab-new FAIL_ERRNO=13 "$tool" out db.txt.update >> inplace.t
done
c=$(cut -d' ' -f1 copy.t | median); p=$(cut -d' ' -f1 inplace.t | median)
printf '%-28s %10s %10s %8s %10s\n' update copy_s in_place_s ratio pag_KiB
awk -v c="$c" -v p="$p" -v k="$(( $(stat -c %s start.pag) / 1024 ))" \
  'BEGIN { printf "%-28s %10.4f %10.4f %8.2f %10d\n", "1000 lines over 31918", c, p, c / p, k }'
echo "medians of $runs runs each; $(nproc) cores; $(uname -r)"
