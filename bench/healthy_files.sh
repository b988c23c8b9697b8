#!/usr/bin/env bash
# healthy_files.sh - the campaign of healthy files behind the layout check's
# account of unclaimed space: files made by gdbmtool at block sizes from 512
# to 65536 bytes (standard and numsync formats), by python3's dbm.gnu and by
# perl's NDBM_File and GDBM_File, each as it grows, after deletes, after
# replacements with values of other sizes, after reorganize and after
# recover, and by tintab itself at 31,918 records and after updates. Prints
# bench/space_account's line for each, and ends with status 1 if any file
# is called anything but sound.
#   bench/healthy_files.sh [BUILD_DIR]
# Needs gdbmtool (Debian's gdbmtool package), python3 with dbm.gnu and perl.
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
. "$here/timing.sh"
account="$build/bench/space_account"
need "$account" "$build/pgms/utils/tintab" "$build/bench/gen_colour_list"
python=${PYTHON3:-/usr/bin/python3}
command -v gdbmtool >/dev/null || { echo "${0##*/}: gdbmtool is missing (Debian's gdbmtool package)" >&2; exit 1; }
enter_scratch
failed=0
check() {
  local line
  for f; do
    line=$("$account" "$f") || failed=1
    echo "$line"
  done
}

# gdbmtool: N stores, then deletes of every third key, replacements with
# longer values, a reorganize and a recover, each checked.
for numsync in "" -x; do
  for bs in 512 1024 4096 8192 16384 65536; do
    f="tool$bs${numsync}.db"
    "$python" - "$bs" > cmds.store <<'PY'
import sys
for i in range(6000 if int(sys.argv[1]) < 8192 else 20000):
    print(f"store k{i*7919 % 100003} v{'x' * (i % 37)}")
PY
    gdbmtool -N -q -n -b "$bs" $numsync "$f" -f cmds.store </dev/null >/dev/null
    cp "$f" "grown-$f"
    "$python" - > cmds.change <<'PY'
for i in range(0, 6000, 3):
    print(f"delete k{i*7919 % 100003}")
for i in range(1, 6000, 5):
    print(f"store k{i*7919 % 100003} {'longer value ' * (i % 9)}")
PY
    # gdbmtool's store will not replace: replacements go through delete.
    sed -i 's/^store \(k[0-9]*\) /delete \1\nstore \1 /' cmds.change
    gdbmtool -N -q "$f" -f cmds.change </dev/null >/dev/null 2>&1 || true
    cp "$f" "changed-$f"
    gdbmtool -N -q "$f" reorganize </dev/null >/dev/null
    cp "$f" "reorganized-$f"
    gdbmtool -N -q "$f" recover force </dev/null >/dev/null
    check "grown-$f" "changed-$f" "reorganized-$f" "$f"
  done
done

# python3's dbm.gnu, at every stage of growth, then deletes, replacements
# of other sizes and a reorganize.
"$python" - <<'PY'
import dbm.gnu
db = dbm.gnu.open("py.db", "n")
for stage in range(8):
    for i in range(stage * 2500, (stage + 1) * 2500):
        db[f"name {i}"] = bytes([i % 256, 7, 9, 1, 2, 3])
    db.sync()
    import shutil; shutil.copy("py.db", f"py-stage{stage}.db")
for i in range(0, 20000, 4):
    del db[f"name {i}"]
for i in range(1, 20000, 7):
    db[f"name {i}"] = b"v" * (i % 50)
db.sync(); shutil.copy("py.db", "py-changed.db")
db.reorganize(); db.sync(); shutil.copy("py.db", "py-reorganized.db")
db.close()
PY
check py-stage*.db py-changed.db py-reorganized.db

# perl's NDBM_File (gdbm's ndbm layer: .dir and .pag) and GDBM_File.
perl -e '
  use Fcntl; use NDBM_File; use GDBM_File;
  tie(my %n, "NDBM_File", "pl", O_RDWR|O_CREAT, 0644) or die;
  $n{"key $_"} = "v" x ($_ % 20) for 0..14999;
  delete $n{"key " . ($_ * 3)} for 0..4999;
  $n{"key " . ($_ * 5 + 1)} = "replaced" x 3 for 0..2999;
  untie %n;
  tie(my %g, "GDBM_File", "plg.db", &GDBM_WRCREAT, 0644) or die;
  $g{"key $_"} = "w" x ($_ % 30) for 0..14999;
  delete $g{"key " . ($_ * 2)} for 0..7499;
  untie %g;'
check pl.pag plg.db

# tintab itself: a first build of 31,918 records, then two updates.
make_distinct_db "$build" >/dev/null 2>&1
check db.pag
head -5000 all.txt | awk -F'\t' '{ $4 = "changed " $4; print }' OFS='\t' > db.txt
"$build/pgms/utils/tintab" out db.txt 2>/dev/null || true
check db.pag
"$build/bench/gen_colour_list" 20000 more.txt more.bin 11
cp more.txt db.txt
"$build/pgms/utils/tintab" out db.txt 2>/dev/null || true
check db.pag
exit $failed
