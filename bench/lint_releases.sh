#!/usr/bin/env bash
# lint_releases.sh - tintab-lint of two releases of the npm package
# color-name-list (by default 13.42.0, 30,046 names, and 14.50.0, 31,918),
# the newer alone and with the older as its baseline, as a list keeper's CI
# would gate the change: the findings each prints, and the time (medians of
# RUNS). The package is installed into the scratch folder only, for this
# measure; nothing of it is kept.
#   bench/lint_releases.sh [BUILD_DIR] [RUNS] [OLD_VERSION] [NEW_VERSION]
set -euo pipefail
# --help: the comment above, which says what this measures and what it takes.
[ "${1:-}" != --help ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
old_version=${3:-13.42.0}
new_version=${4:-14.50.0}
bin=$build/pgms/utils
. "$here/timing.sh"
need "$bin/tintab" "$bin/tintab-lint" "$bin/tintab-import" "$build/bench/runstat"
command -v npm >/dev/null || { echo "${0##*/}: npm is needed to fetch the releases" >&2; exit 1; }
enter_scratch

# release VERSION FILE: the release's names as a colour list, by
# tintab-import from the JSON the package ships.
release() {
  npm install --no-save --silent --prefix "pkg-$1" "color-name-list@$1" >/dev/null 2>&1
  "$bin/tintab-import" "pkg-$1/node_modules/color-name-list/dist/colornames.json" > "$2"
}
release "$old_version" old.txt
release "$new_version" new.txt

"$bin/tintab-lint" new.txt > all.out 2> all.err || true
"$bin/tintab-lint" --baseline=old.txt new.txt > gate.out 2> gate.err || true
rm -f build.t all.t gate.t
for ((i = 0; i < runs; i++)); do
  fresh_run "$build/bench/runstat" "$bin/tintab" out new.txt | cut -d' ' -f1 >> build.t
  time_finding "$build/bench/runstat" "$bin/tintab-lint" new.txt >> all.t
  time_finding "$build/bench/runstat" "$bin/tintab-lint" --baseline=old.txt new.txt >> gate.t
done
echo "$old_version: $(grep -c . old.txt) names; $new_version: $(grep -c . new.txt) names"
echo "fresh build of $new_version: $(median < build.t) s"
echo "lint of $new_version: $(median < all.t) s, $(wc -l < all.out) findings ($(sed 's/^[^:]*:  //' all.err))"
echo "lint of $new_version against $old_version: $(median < gate.t) s, $(wc -l < gate.out) findings ($(sed 's/^[^:]*:  //' gate.err))"
echo "medians of $runs runs each; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $(uname -r)"
