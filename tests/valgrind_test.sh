#!/usr/bin/env bash
# valgrind_test.sh - runs tintab and tintab-dump, and tintab-lint,
# tintab-diff and tintab-import built beside them, under valgrind's memcheck over a real-sized
# list (50,000 lines with comments and bad lines). Any error or definite
# leak fails.   valgrind_test.sh TINTAB TINTAB_DUMP
set -euo pipefail
tintab=$1 dump=$2
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
perl -e 'for my $i (0..49999) {
  if ($i % 10 == 3) { print "! comment $i\n" }
  elsif ($i % 5000 == 7) { print "1 2\n" }
  else { printf "%d %d %d %s Colour %d\n", $i % 256, ($i * 7) % 256, ($i * 13) % 256, ($i % 2 ? "Pale" : "DEEP"), $i }
}' > list.txt
vg=(valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99 --track-fds=no)
"${vg[@]}" --log-file=tintab.vg "$tintab" out list.txt 2>tintab.err || { cat tintab.vg; exit 1; }
[ "$(wc -l < tintab.err)" -eq 10 ] || { echo "expected 10 syntax errors"; cat tintab.err; exit 1; }
"${vg[@]}" --log-file=dump.vg "$dump" list Pale\ Colour\ 1 > one.out || { cat dump.vg; exit 1; }
"${vg[@]}" --log-file=dumpall.vg "$dump" list > all.out || { cat dumpall.vg; exit 1; }
[ "$(cat one.out)" = "1 7 13 pale colour 1" ] || { echo "tintab-dump shows \"$(cat one.out)\" for Pale Colour 1"; exit 1; }
[ "$(wc -l < all.out)" -eq 44990 ] || { echo "dump shows $(wc -l < all.out) records"; exit 1; }
# Every record of the list, its name folded to lower case, and nothing else.
grep -E '^[0-9]+ [0-9]+ [0-9]+ ' list.txt | tr 'A-Z' 'a-z' | LC_ALL=C sort > want.sorted
LC_ALL=C sort all.out | cmp -s - want.sorted || { echo "tintab-dump does not show the list's records"; exit 1; }
bin=$(dirname "$tintab")
# The list repeats 256 colours, so its near duplicates run to millions: the
# whole list without them, and its first 3,000 lines with them.
head -n 3000 list.txt > head.txt
for run in "--distance=0 list.txt" "head.txt" "--no-same-colour head.txt"; do
  status=0
  # shellcheck disable=SC2086
  "${vg[@]}" --log-file=lint.vg "$bin/tintab-lint" $run >> lint.out 2> lint.err || status=$?
  [ "$status" -eq 1 ] || { echo "tintab-lint $run exited $status"; cat lint.vg lint.err; exit 1; }
  echo "tintab-lint $run: $(grep -E 'ERROR SUMMARY' lint.vg | sed 's/^==[0-9]*== //')"
done
[ "$(grep -c '^list.txt:[0-9]*: syntax error$' lint.out)" -eq 10 ] ||
  { echo "tintab-lint does not report the 10 syntax errors"; exit 1; }
grep -q '^head.txt:.* has the colour of ' lint.out || { echo "tintab-lint finds no shared colour"; exit 1; }
grep -q '^head.txt:.* is a near duplicate of ' lint.out || { echo "tintab-lint finds no near duplicate"; exit 1; }
"${vg[@]}" --log-file=diff.vg "$bin/tintab-diff" list list.txt 2> diff.err || { cat diff.vg diff.err; exit 1; }
# The database out as CSV and ASE, and each read back by tintab-import.
for format in csv ase; do
  "${vg[@]}" --log-file=dump-$format.vg "$dump" --format=$format list > all.$format || { cat dump-$format.vg; exit 1; }
  "${vg[@]}" --log-file=import-$format.vg "$bin/tintab-import" all.$format > back-$format.txt ||
    { cat import-$format.vg; exit 1; }
  cmp -s back-$format.txt all.out || { echo "the $format dump reads back as other records"; exit 1; }
done
for log in tintab.vg dump.vg dumpall.vg lint.vg diff.vg dump-csv.vg import-csv.vg dump-ase.vg import-ase.vg; do
  echo "$log: $(grep -E 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //')"
  grep -E 'definitely lost|All heap blocks were freed' "$log" | sed 's/^==[0-9]*== /  /'
done
