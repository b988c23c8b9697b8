# timing.sh - helpers sourced by the benchmark scripts.

# need FILE...: ends the script unless every FILE is there.
need() {
  local f
  for f; do
    [ -e "$f" ] || { echo "${0##*/}: $f is missing; build the tests with -DTINTAB_BENCH=ON" >&2; exit 1; }
  done
}

# enter_scratch: makes a scratch folder, removed when the script ends, and
# moves into it.
enter_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tintab-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}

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

# make_distinct_db BUILD_DIR: builds db.dir and db.pag in the current folder
# from 31,918 distinct generated names (the generator's repeats, in
# capitals, are left out).
make_distinct_db() {
  "$1/bench/gen_colour_list" 34000 all.txt records.bin 7
  awk -F'\t' '/^!/ { next } $2 ~ /[a-z]/ && n < 31918 { print; n++ }' all.txt > db.txt
  "$1/pgms/utils/tintab" out db.txt
}

# time_status MOST RUNSTAT COMMAND...: runs COMMAND with its output to
# /dev/null and prints its wall time in seconds; a status above MOST ends
# the script.
time_status() {
  local most=$1 runstat=$2
  shift 2
  set -- $("$runstat" sh -c 'exec "$0" "$@" >/dev/null 2>&1' "$@" 2>/dev/null)
  [ "$3" -le "$most" ] || { echo "${0##*/}: a run failed with status $3" >&2; exit 1; }
  echo "$1"
}

# time_quiet RUNSTAT COMMAND...: time_status for a command that must succeed.
time_quiet() { time_status 0 "$@"; }

# time_finding RUNSTAT COMMAND...: for a command whose status 1 means that
# it found something; 2 or more ends the script.
time_finding() { time_status 1 "$@"; }
