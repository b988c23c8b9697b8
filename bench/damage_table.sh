#!/usr/bin/env bash
# damage_table.sh - what every mode does with a damaged database: a list of
# 31,918 generated names is built, then copies of its .pag are damaged the
# way disks, bad copies and crashed editors do, and the plain dump, a name
# lookup, --near, an update by tintab and --salvage run on each (among the
# damages, a free-list entry set over live data and a cut in the bucket
# directory). Prints one line a kind: the status and records shown of each
# mode.
#   bench/damage_table.sh [BUILD_DIR]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
tool=$build/pgms/utils/tintab
dump=$build/pgms/utils/tintab-dump
. "$here/timing.sh"
need "$tool" "$dump" "$build/bench/gen_colour_list" "$build/bench/pag_fields"
enter_scratch
mkdir tmp

"$build/bench/gen_colour_list" 31918 h.txt records.bin 1
"$tool" out h.txt
"$dump" h > healthy.txt
name=$(sed -n '1000p' healthy.txt | cut -d' ' -f4-)
size=$(stat -c %s h.pag)
eval "$("$build/bench/pag_fields" h.pag)"  # where its parts lie

# damage KIND: makes d.dir and d.pag, a damaged copy of h.
damage() {
  cp h.dir d.dir
  cp h.pag d.pag
  case $1 in
    truncated-95) truncate -s $((size * 95 / 100)) d.pag ;;
    truncated-30) truncate -s $((size * 30 / 100)) d.pag ;;
    zeroed-block) dd if=/dev/zero of=d.pag bs=4096 seek=$((size / 4096 / 2)) count=1 conv=notrunc status=none ;;
    random-block) head -c 4096 /dev/urandom | dd of=d.pag bs=4096 seek=$((size / 4096 / 2)) conv=notrunc status=none ;;
    50-random-blocks) for i in $(seq 0 49); do head -c 4096 /dev/urandom | dd of=d.pag bs=4096 seek=$((size / 4096 / 3 + i * 3)) conv=notrunc status=none; done ;;
    flipped-1|flipped-64)
      perl -e 'my ($n, $size) = @ARGV; open my $f, "+<", "d.pag" or die;
        for (1 .. $n) { my $o = int rand $size; seek $f, $o, 0; read $f, my $c, 1; seek $f, $o, 0; print $f chr(ord($c) ^ 0xff) }' \
        "${1#flipped-}" "$size" ;;
    zeroed-header) dd if=/dev/zero of=d.pag bs=512 count=1 conv=notrunc status=none ;;
    text-file) echo "not a database" > d.pag ;;
    free-on-key|free-on-value|free-on-bucket|free-on-directory)
      # The header's free-list entry 0 set over the first record of the
      # first bucket, that bucket, or the directory, where bench/pag_fields
      # (reader/gdbm_format.h) says they lie.
      case $1 in
        free-on-key) over="$first_key_size $first_record" ;;
        free-on-value) over="$first_value_size $((first_record + first_key_size))" ;;
        free-on-bucket) over="$bucket_size $first_bucket" ;;
        free-on-directory) over="$dir_size $dir" ;;
      esac
      "$build/bench/pag_fields" --set-header-free-entry $over d.pag ;;
    cut-in-directory) truncate -s $((dir + dir_size / 2)) d.pag ;;
  esac
}

# result STATUS OUTFILE: "status/lines".
result() { echo "$1/$(wc -l < "$2")"; }

printf '%-17s %12s %12s %12s %14s %14s\n' damage dump name near update salvage
printf '%-17s %12s %12s %12s %14s %14s\n' healthy "0/$(wc -l < healthy.txt)" - - - -
echo "1 2 3 Newly Added" > d.txt
for kind in truncated-95 truncated-30 zeroed-block random-block 50-random-blocks flipped-1 flipped-64 zeroed-header text-file \
  free-on-key free-on-value free-on-bucket free-on-directory cut-in-directory; do
  damage "$kind"
  s=0; "$dump" d > o1 2>/dev/null || s=$?; plain=$(result $s o1)
  s=0; "$dump" d "$name" > o2 2>/dev/null || s=$?; named=$(result $s o2)
  s=0; "$dump" --near=4a7a3c --count=10 d > o3 2>/dev/null || s=$?; near=$(result $s o3)
  cp d.pag before.pag
  s=0; "$tool" out d.txt 2>/dev/null || s=$?
  if [ $s -eq 0 ]; then update="0/stored"; elif cmp -s d.pag before.pag; then update="$s/unchanged"; else update="$s/CHANGED"; fi
  s=0; TMPDIR=$PWD/tmp "$dump" --salvage d > o4 2>/dev/null || s=$?; salvage=$(result $s o4)
  [ -z "$(ls tmp)" ] || salvage="$salvage LEFT"
  printf '%-17s %12s %12s %12s %14s %14s\n' "$kind" "$plain" "$named" "$near" "$update" "$salvage"
done
echo "each cell: exit status/lines on stdout (update: whether d.pag changed); 31918 records, $(( size / 1024 )) KiB .pag"
