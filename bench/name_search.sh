#!/usr/bin/env bash
# name_search.sh - tintab-serve's name search over about 950,000 names: a
# generated list of 1,000,000 entries (its repeats in capitals fold to
# keys already there), indexed, then queried by exact names, pieces of
# names and the commonest three-letter runs, the search alone and the whole
# /v1/names/ answer (bench/name_search_bench.cc). The goal: 1 ms a query
# at the worst.
#   bench/name_search.sh [BUILD_DIR] [QUERIES]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
. "$here/timing.sh"
need "$build/bench/gen_colour_list" "$build/bench/name_search_bench"
enter_scratch
"$build/bench/gen_colour_list" 1000000 names.txt records.bin 7 >/dev/null
"$build/bench/name_search_bench" names.txt "${2:-2000}"
