#!/usr/bin/env bash
# install_test.sh - installs the build into a scratch prefix and uses it as a
# user would: the installed tintab and tintab-dump on a list, the man pages
# through man -l, and a program built against the installed reader library
# with nothing but its .pc file; the shell completions are where the shells look.
#   install_test.sh BUILD_DIR CXX [SANITIZE_FLAGS]
# tintab-lint and tintab-diff are run on the same list and database.
set -euo pipefail
build=$1 cxx=$2 sanitize=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tintab bin/tintab-dump bin/tintab-lint bin/tintab-diff bin/tintab-serve bin/tintab-import share/man/man1/tintab.1 \
         share/man/man1/tintab-dump.1 share/man/man1/tintab-lint.1 share/man/man1/tintab-diff.1 share/man/man1/tintab-serve.1 \
         share/man/man1/tintab-import.1 \
         include/tintab/colour_db.h include/tintab/colour_record.h include/tintab/colour_difference.h \
         include/tintab/list_line.h include/tintab/record_line.h include/tintab/read_results.h lib/libtintab_reader.a \
         lib/pkgconfig/tintab-reader.pc; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
for command in tintab tintab-dump tintab-lint tintab-diff tintab-serve tintab-import; do
  for f in share/bash-completion/completions/$command share/zsh/vendor-completions/_$command \
           share/fish/vendor_completions.d/$command.fish; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
  done
done

cd "$work"
printf '! test list\n255 0 0 Kiln Ember\n40 92 51 Moss\n1 2\n' > colours.txt
echo stale > out
set +e
"$prefix/bin/tintab" out colours.txt 2> err
status=$?
set -e
[ "$status" -eq 0 ] || { echo "installed tintab exited $status"; exit 1; }
[ "$(cat err)" = "syntax error on line 4" ] || { echo "unexpected stderr: $(cat err)"; exit 1; }
[ ! -s out ] || { echo "outfile not emptied"; exit 1; }
[ "$("$prefix/bin/tintab-dump" colours)" = "$(printf '255 0 0 kiln ember\n40 92 51 moss')" ] ||
  { echo "installed tintab-dump shows the wrong records"; exit 1; }
set +e
lint=$("$prefix/bin/tintab-lint" colours.txt 2>/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] && [ "$lint" = "colours.txt:4: syntax error" ] ||
  { echo "installed tintab-lint printed \"$lint\" with status $status"; exit 1; }
"$prefix/bin/tintab-diff" colours colours.txt 2>/dev/null || { echo "installed tintab-diff finds a difference"; exit 1; }
[ "$(printf 'name,hex\r\nKiln Ember,#ff0000\r\n' | "$prefix/bin/tintab-import" -)" = "255 0 0 Kiln Ember" ] ||
  { echo "installed tintab-import reads the CSV wrongly"; exit 1; }

for page in tintab tintab-dump tintab-lint tintab-diff tintab-serve tintab-import; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man -l $page.1 warns: $warnings"; exit 1; }
  MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" | grep -q 'EXIT STATUS' ||
    { echo "$page.1 does not render"; exit 1; }
done

cat > lookup.cc <<'CC'
#include <tintab/colour_db.h>
#include <tintab/record_line.h>  // the 1.0 name of list_line.h
#include <cstdio>
int main(int argc, char** argv) {
  tintab::ColourDatabase db;
  if (!db.open(argv[1])) { std::printf("open: %s\n", db.error_text().c_str()); return 2; }
  tintab::ColourValue v{};
  if (db.lookup(argv[2], &v) != tintab::LookupResult::found) return 1;
  std::printf("%u %u %u\n", v.red, v.green, v.blue);
  for (const tintab::NearColour& c : db.nearest({40, 90, 50}, 1))
    std::printf("%s", tintab::colour_list_line(c.key, c.intensities).c_str());
}
CC
# shellcheck disable=SC2046
"$cxx" -std=c++20 $sanitize lookup.cc -o lookup \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tintab-reader)
[ "$(./lookup colours 'KILN EMBER')" = "$(printf '65535 0 0\n40 92 51 moss')" ] || { echo "consumer lookup failed"; exit 1; }
echo "install test passed"
