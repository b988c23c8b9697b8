#!/usr/bin/env bash
# readme_examples_test.sh - runs the examples of README.md and docs/*.md as
# they stand: the C++ program, built with docs/library.md's line against an
# install of the build, with what it prints; the Perl, C and Python readers
# and the --near example, against a database built from the sample list; and
# the tintab-lint (as text and as GitHub commands), tintab-diff, --help, tintab-import, tintab-serve and
# tintab-sync sessions, replayed command by command. An example is the fenced block
# after a line "<!-- example: NAME -->"; each name is given once. It also
# checks that .ci/run runs the README's test command as the README gives it.
#   readme_examples_test.sh SOURCE_DIR TINTAB TINTAB_DUMP CC BUILD_DIR CMAKE [EXTRA_CXXFLAGS]
set -euo pipefail
src=$1 tintab=$2 dump=$3 cc=$4 build=$(cd "$5" && pwd) cmake=$6 extra=${7:-}
work=$(mktemp -d)
serve_pid=
trap '[ -z "$serve_pid" ] || kill "$serve_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

docs=("$src/README.md" "$src"/docs/*.md)

# Writes each example block to a file of its name; a name given twice would
# leave only one of its blocks tested, so it fails.
awk '/^<!-- example: / { name = $3; if (name in seen) { print FILENAME ": example " name " is given twice"; bad = 1; exit 1 }
                         seen[name] = 1; next }
     name != "" && /^```/ { if (open) { close(name); name = ""; open = 0 } else open = 1; next }
     open { print > name }
     END { exit bad }' "${docs[@]}"
for f in reader.cc reader.cc.build reader.cc.out reader.pl reader.c reader.py near near-batch lint lint-github diff-intro diff help \
         serve-intro serve sync-intro sync import-intro import; do
  [ -s "$f" ] || { echo "README.md and docs/*.md have no example $f"; exit 1; }
done

# The README's test command (its second sh block) is what .ci/run runs, line
# for line.
command2=$(awk '/^```sh$/ { n++; inside = (n == 2); next } /^```/ { inside = 0 } inside' "$src/README.md")
[ -n "$command2" ] || { echo "README.md has no second sh block"; exit 1; }
ci=$(cat "$src/.ci/run")
[[ $ci == *"$command2"* ]] || { printf 'the README test command is not in .ci/run:\n%s\n' "$command2"; exit 1; }
echo ".ci/run runs the README's test command"

mkdir lists
cp "$src/sample/colours.txt" lists/colours.txt
"$tintab" out lists/colours.txt
# A fresh build, with its own bucket size, not gdbm's default of the
# filesystem's block size: the readers must take it as it is.
block=$(od -An -t d4 -j 4 -N 4 lists/colours.pag | tr -d ' ')
fs_block=$(stat -c %o lists/colours.pag)
[ "$block" != "$fs_block" ] || { echo "lists/colours.pag has the default block size $block"; exit 1; }
echo "lists/colours.pag: $block-byte buckets (the filesystem's default: $fs_block)"

expected="59367 62708 64250"
check() {
  local what=$1 got=$2
  [ "$got" = "$expected" ] || { echo "$what printed \"$got\", not \"$expected\""; exit 1; }
  echo "$what: $got"
}
check "the Perl example" "$(perl reader.pl)"
"$cc" -Wall -Werror reader.c -o reader -lgdbm_compat -lgdbm
check "the C example" "$(./reader)"
check "the Python example" "$(/usr/bin/python3 reader.py)"

# The C++ example, built with the README's line as it stands (with the
# sanitizers' flags when the build has them), against the library, headers
# and .pc file that cmake --install puts under a prefix.
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig bash -euo pipefail -c "$(cat reader.cc.build) $extra"
./reader > reader.cc.got
diff -u reader.cc.out reader.cc.got || { echo "the C++ example does not print what the docs show"; exit 1; }
echo "the C++ example: $(wc -l < reader.cc.got) lines as shown"

# The --near example, with its swatches (shown as two blocks) taken out.
sed -n '1s/^\$ build\/pgms\/utils\/tintab-dump //p' near > near.args
sed '1d; s/▇▇ //' near > near.expected
read -r -a args < near.args
"$dump" --colour=never "${args[@]/build\/colours/lists/colours}" > near.got
diff -u near.expected near.got || { echo "the --near example does not print what the docs show"; exit 1; }
echo "the --near example: $(wc -l < near.got) lines as shown"

# The --near=-, tintab-lint, tintab-diff and --help sessions: each "$ " line is run, from a
# folder laid out as the README's (sample/ and build/ with the tools in
# build/pgms/utils), with its stdout and stderr; what they print must be the
# lines that follow it.
mkdir -p session/sample session/build/pgms
cp "$src/sample/colours.txt" "$src/sample/names.csv" "$src/sample/names.json" "$src/sample/studio.gpl" session/sample/
ln -s "$(cd "$(dirname "$tintab")" && pwd)" session/build/pgms/utils
cp "$src/sample/colours.txt" session/build/colours.txt
(cd session && build/pgms/utils/tintab build/colours.out build/colours.txt)
# Replays the session NAME.
replay() {
  local example=$1
  : > "$example.got"
  while IFS= read -r line; do
    case $line in
      '$ '*) printf '%s\n' "$line" >> "$example.got"
             (cd session && bash -c "${line#\$ }" >> "../$example.got" 2>&1) || true ;;
    esac
  done < "$example"
  diff -u "$example" "$example.got" || { echo "the $example example does not print what the docs show"; exit 1; }
  echo "the $example example: $(grep -c '^\$ ' "$example") commands as shown"
}
for example in near-batch lint lint-github diff-intro diff help import-intro import; do replay "$example"; done

# The tintab-serve sessions: the service on the session's sample list, as a
# colour list, on a free port that takes the place of the docs' 8080 in
# each command. serve.err is made before the service starts, so that it is
# there to read however soon it is read; the service has 60 s to say where
# it listens.
: > serve.err
(cd session && exec build/pgms/utils/tintab-serve --quiet --listen=127.0.0.1:0 sample/colours.txt) 2> serve.err &
serve_pid=$!
port=
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' serve.err)
  [ -n "$port" ] && grep -q 'serving "colours"' serve.err && break
  sleep 0.05
done
grep -q 'serving "colours"' serve.err || { cat serve.err; echo "tintab-serve did not start"; exit 1; }
for example in serve-intro serve; do
  : > "$example.got"
  while IFS= read -r line; do
    case $line in
      '$ '*) printf '%s\n' "$line" >> "$example.got"
             command=${line#\$ }
             (cd session && bash -c "${command//127.0.0.1:8080/127.0.0.1:$port}" >> "../$example.got" 2>&1) || true ;;
    esac
  done < "$example"
  diff -u "$example" "$example.got" || { echo "the $example example does not print what the docs show"; exit 1; }
  echo "the $example example: $(grep -c '^\$ ' "$example") commands as shown"
done
kill "$serve_pid" 2>/dev/null || true
serve_pid=

# The sync sessions change build/colours, so they come last: the README's,
# then the guide's, which goes on from it.
replay sync-intro
replay sync
