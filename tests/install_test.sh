#!/usr/bin/env bash
# install_test.sh - installs the build into a scratch prefix and uses it as a
# user would: every command is installed with its man page (which man -l
# renders without a warning) and its completions where the shells look; the
# installed tintab, tintab-dump, tintab-lint, tintab-diff and tintab-sync on
# one list and database, and tintab-import on a palette; every command's
# --version; and a program built
# against the installed reader library with nothing but its .pc file.
#   install_test.sh BUILD_DIR CXX [SANITIZE_FLAGS]
# The commands are those of BUILD_DIR/commands (one a line), which CMake
# writes from its list TINTAB_COMMANDS.
set -euo pipefail
build=$1 cxx=$2 sanitize=${3:-}
mapfile -t commands <"$build/commands"
[ ${#commands[@]} -gt 0 ] || { echo "no commands in $build/commands"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
installed=(include/tintab/colour_db.h include/tintab/colour_record.h include/tintab/colour_difference.h
           include/tintab/list_line.h include/tintab/record_line.h include/tintab/read_results.h
           lib/libtintab_reader.a lib/pkgconfig/tintab-reader.pc)
for command in "${commands[@]}"; do
  installed+=("bin/$command" "share/man/man1/$command.1" "share/bash-completion/completions/$command"
              "share/zsh/vendor-completions/_$command" "share/fish/vendor_completions.d/$command.fish")
done
for f in "${installed[@]}"; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

for page in "${commands[@]}"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man -l $page.1 warns: $warnings"; exit 1; }
  MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" | grep -q 'EXIT STATUS' ||
    { echo "$page.1 does not render"; exit 1; }
done

# Every command but the builder (which takes no option) gives its version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for command in "${commands[@]}"; do
  [ "$command" != tintab ] || continue
  first=$("$prefix/bin/$command" --version | head -n 1)
  [ "$first" = "$command (tintab) $version" ] || { echo "installed $command --version says \"$first\""; exit 1; }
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
# tintab-sync brings the database to a new list: Moss recoloured, a record added.
printf '255 0 0 Kiln Ember\n41 92 51 Moss\n12 12 12 Soot Line\n' > colours.txt
"$prefix/bin/tintab-sync" colours.txt >sync.out 2>/dev/null || { echo "installed tintab-sync failed"; exit 1; }
[ "$(cat sync.out)" = "$(printf '~ 41 92 51 moss\tfrom 40 92 51 dE00 0.16\n+ 12 12 12 soot line')" ] ||
  { echo "installed tintab-sync showed: $(cat sync.out)"; exit 1; }
[ "$("$prefix/bin/tintab-dump" colours)" = "$(printf '255 0 0 kiln ember\n41 92 51 moss\n12 12 12 soot line')" ] ||
  { echo "installed tintab-sync left the wrong records"; exit 1; }
# tintab-import reads a palette into a colour list.
[ "$(printf 'name,hex\r\nKiln Ember,#ff0000\r\n' | "$prefix/bin/tintab-import" -)" = "255 0 0 Kiln Ember" ] ||
  { echo "installed tintab-import reads the CSV wrongly"; exit 1; }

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
[ "$(./lookup colours 'KILN EMBER')" = "$(printf '65535 0 0\n41 92 51 moss')" ] || { echo "consumer lookup failed"; exit 1; }
echo "install test passed"
