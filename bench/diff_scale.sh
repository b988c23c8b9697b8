#!/usr/bin/env bash
# diff_scale.sh - what tintab-diff costs as lists grow: the diff of two
# generated lists of each size beside the diff of the two databases built
# from them, for this build and, given one, an earlier build (medians of
# RUNS, interleaved, output to /dev/null).
#   bench/diff_scale.sh [BUILD_DIR] [EARLIER_BUILD_DIR|-] [RUNS] [ENTRIES...]
# The second list recolours one entry in ten, renames one in fifty, spells
# one in a hundred in lower case, drops one in two hundred and adds one in
# two hundred. The earlier build's figures come first when it is given.
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
earlier=${2:--}
[ "$earlier" = - ] || earlier=$(cd "$earlier" && pwd)
runs=${3:-7}
shift $(($# < 3 ? $# : 3))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(30000 300000 1000000)
. "$here/timing.sh"
need "$build/pgms/utils/tintab" "$build/pgms/utils/tintab-diff" "$build/bench/gen_colour_list" "$build/bench/runstat"
enter_scratch

builds=("$build")
[ "$earlier" = - ] || builds=("$earlier" "$build")
printf '%-8s %-8s %10s %10s %10s %9s\n' build entries lists_s dbs_s lists/dbs kib
for n in "${sizes[@]}"; do
  "$build/bench/gen_colour_list" "$n" old.txt records.bin 11
  awk -F'\t' '/^!/ { print; next } { split($1, c, " "); ++k }
       k % 200 == 101 { next }
       k % 200 == 1 { printf "%3d %3d %3d\tAdded Shade %d\n", c[3], c[1], c[2], k }
       k % 10 == 0 { printf "%3d %3d %3d\t%s\n", (c[1] + 7) % 256, c[2], c[3], $2; next }
       k % 50 == 3 { printf "%s\t%s Renamed\n", $1, $2; next }
       k % 100 == 7 { printf "%s\t%s\n", $1, tolower($2); next } { print }' old.txt > new.txt
  rm -f old.dir old.pag new.dir new.pag
  "$build/pgms/utils/tintab" out old.txt
  "$build/pgms/utils/tintab" out new.txt
  rm -f lists.*.t dbs.*.t kib.*.t
  for ((i = 0; i < runs; i++)); do
    for b in "${builds[@]}"; do
      tag=$(echo "$b" | md5sum | cut -c1-8)
      set -- $("$build/bench/runstat" sh -c 'exec "$0" "$@" >/dev/null 2>&1' "$b/pgms/utils/tintab-diff" old.txt new.txt 2>/dev/null)
      [ "$3" -le 1 ] || { echo "${0##*/}: a run failed with status $3" >&2; exit 1; }
      echo "$1" >> "lists.$tag.t"
      echo "$2" >> "kib.$tag.t"
      time_finding "$build/bench/runstat" "$b/pgms/utils/tintab-diff" old new >> "dbs.$tag.t"
    done
  done
  for b in "${builds[@]}"; do
    tag=$(echo "$b" | md5sum | cut -c1-8)
    name=$([ "$b" = "$build" ] && echo this || echo earlier)
    l=$(median < "lists.$tag.t"); d=$(median < "dbs.$tag.t"); k=$(median < "kib.$tag.t")
    awk -v w="$name" -v n="$n" -v l="$l" -v d="$d" -v k="$k" \
      'BEGIN { printf "%-8s %-8s %10.4f %10.4f %10.2f %9d\n", w, n, l, d, l / d, k }'
  done
done
"$build/pgms/utils/tintab-diff" old.txt new.txt > /dev/null 2> summary.txt || true
echo "last size: $(sed 's/^[^:]*:  //' summary.txt | tail -1)"
echo "medians of $runs runs each; $(nproc) cores; $(uname -r)"
