#!/usr/bin/env bash
# valgrind_test.sh - runs tintab and tintab-dump under valgrind's memcheck over
# a real-sized list (50,000 lines with comments and bad lines). Any error or
# definite leak fails.   valgrind_test.sh TINTAB TINTAB_DUMP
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
[ "$(wc -l < all.out)" -eq 44990 ] || { echo "dump shows $(wc -l < all.out) records"; exit 1; }
for log in tintab.vg dump.vg dumpall.vg; do
  echo "$log: $(grep -E 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //')"
  grep -E 'definitely lost|All heap blocks were freed' "$log" | sed 's/^==[0-9]*== /  /'
done
