# timing.sh - helpers sourced by compare.sh and curve.sh.

# Median of the numbers on standard input, one a line.
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# fresh_run RUNSTAT COMMAND...: runs COMMAND on a fresh database "db" in the
# current folder and prints "SECONDS MAXRSS_KIB"; a failed run ends the script.
fresh_run() {
  local runstat=$1 out
  shift
  rm -f db.dir db.pag
  sync  # each run starts with nothing of the last one still being written back
  out=$("$runstat" "$@" 2>/dev/null)
  set -- $out
  [ "$3" -eq 0 ] || { echo "${0##*/}: a run failed with status $3" >&2; exit 1; }
  echo "$1 $2"
}
