#!/usr/bin/env bash
# package_test.sh - the Debian packages, built once from a copy of the source
# tree as a user would build them with dpkg-buildpackage, then checked in
# parts that run side by side: lintian; the version and the files each .deb
# holds; and the unpacked commands, man pages, reader library and shell
# completions at work.
#   package_test.sh build WORK SOURCE_DIR
#   package_test.sh lintian|files|at-work WORK VERSION CXX COMMANDS_FILE
# "build" makes WORK afresh and leaves the packages there (CTest runs it as
# the fixture of the other parts); COMMANDS_FILE lists the commands, one a
# line (CMake writes it from TINTAB_COMMANDS).
set -euo pipefail
part=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "package_test $part: $*"; exit 1; }

if [ "$part" = build ]; then
  src=$(cd "$3" && pwd)
  missing=()
  for tool in dpkg-buildpackage dh lintian dpkg-deb man pkg-config git; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    fail "${missing[*]} not found: scripts/setup --tests installs the packaging tools"
  fi
  rm -rf "$work"
  mkdir -p "$work"
  work=$(cd "$work" && pwd)

  # The tree as it would be cloned: what git tracks, and new files it does not
  # ignore. dpkg-buildpackage writes its packages beside the tree, so they
  # land in the scratch folder and nowhere near the user's clone.
  tree=$work/tintab
  mkdir "$tree"
  git -C "$src" ls-files -z --cached --others --exclude-standard | (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$tree"
  (cd "$tree" && find . -type f | sort) >"$work/before"

  (cd "$work" && dpkg-source -b tintab >"$work/source.log" 2>&1) || { cat "$work/source.log"; fail "dpkg-source -b failed"; }
  (cd "$tree" && dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
    tail -n 40 "$work/build.log"
    fail "dpkg-buildpackage -us -uc -b failed"
  }

  # Everything the build left in the tree is ignored by git, so a clone stays clean.
  (cd "$tree" && find . -type f | sort) | comm -13 "$work/before" - | sed 's|^\./||' >"$work/left"
  unignored=$(git -C "$src" check-ignore --no-index --stdin -n -v <"$work/left" | sed -n 's/^::\t//p')
  [ -z "$unignored" ] || fail "the build leaves files that git does not ignore: $unignored"
  touch "$work/built"
  echo "package build passed"
  exit 0
fi

version=$3 cxx=$4
mapfile -t commands <"$5"
[ -f "$work/built" ] || fail "no packages in $work: package_test.sh build makes them"
tree=$work/tintab
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
tools_deb=$work/tintab_${version}_$arch.deb
lib_deb=$work/libtintab-reader-dev_${version}_$arch.deb

case $part in
lintian)
  # lintian on the source and on the binary packages: no error, no warning.
  if ! lintian --info --fail-on error,warning "$work"/tintab_"$version".dsc "$work"/tintab_"$version"_*.changes \
         >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log"
    fail "lintian reports errors or warnings"
  fi
  echo "lintian:"
  grep -v '^running with root privileges' "$work/lintian.log" || echo "(nothing)"
  ;;
files)
  # One version: the changelog's is the CMake project's, and both packages carry it.
  [ "$(cd "$tree" && dpkg-parsechangelog -S Version)" = "$version" ] || fail "debian/changelog is not at $version"
  for deb in "$tools_deb" "$lib_deb"; do
    [ -f "$deb" ] || fail "no $(basename "$deb")"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") is not at $version"
  done

  # The files of each package, exactly.
  files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | LC_ALL=C sort; }
  # The tools' package: each command with its man page and its completions, and the package's docs.
  expected_tools=$(for command in "${commands[@]}"; do
      echo "/usr/bin/$command"
      echo "/usr/share/bash-completion/completions/$command"
      echo "/usr/share/fish/vendor_completions.d/$command.fish"
      echo "/usr/share/man/man1/$command.1.gz"
      echo "/usr/share/zsh/vendor-completions/_$command"
    done | cat - <(printf '%s\n' /usr/share/doc/tintab/changelog.gz /usr/share/doc/tintab/copyright) | LC_ALL=C sort)
  expected_lib=$(LC_ALL=C sort <<EOF
/usr/include/tintab/colour_db.h
/usr/include/tintab/colour_difference.h
/usr/include/tintab/colour_record.h
/usr/include/tintab/colour_snapshot.h
/usr/include/tintab/list_line.h
/usr/include/tintab/read_results.h
/usr/include/tintab/record_line.h
/usr/include/tintab/rgb8.h
/usr/lib/$triplet/libtintab_reader.a
/usr/lib/$triplet/pkgconfig/tintab-reader.pc
/usr/share/doc/libtintab-reader-dev/changelog.gz
/usr/share/doc/libtintab-reader-dev/copyright
EOF
  )
  for pair in "$tools_deb:expected_tools" "$lib_deb:expected_lib"; do
    deb=${pair%:*} name=${pair##*:}
    want=${!name}
    got=$(files_of "$deb")
    [ "$got" = "$want" ] || fail "$(basename "$deb") holds:
$got
and not:
$want"
  done

  # The library's package brings what reads its .pc file.
  dpkg-deb -f "$lib_deb" Depends | tr ',' '\n' | grep -qx ' *pkgconf' ||
    fail "libtintab-reader-dev does not depend on pkgconf: $(dpkg-deb -f "$lib_deb" Depends)"
  ;;
at-work)
  root=$work/root
  rm -rf "$root"
  dpkg-deb -x "$tools_deb" "$root"
  dpkg-deb -x "$lib_deb" "$root"

  # The man pages, compressed, as man reads them: no warning of any kind from
  # troff, and no control byte in the source but tabs and newlines (troff takes
  # a form feed typed in place of "\f" without a word, and shows nothing of
  # it); every section there.
  for page in "${commands[@]}"; do
    file=$root/usr/share/man/man1/$page.1.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $page.1.gz warns: $warnings"
    controls=$(gzip -dc "$file" | LC_ALL=C grep -naP '[\x00-\x08\x0b-\x1f\x7f]' | cat -A || true)
    [ -z "$controls" ] || fail "$page.1.gz holds control bytes: $controls"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$file")
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
      grep -qx "$section" <<<"$text" || fail "$page.1.gz has no $section"
    done
    grep -q "tintab $version" <<<"$text" || fail "$page.1.gz does not give version $version"
  done
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/tintab.1.gz" | grep -q 'dpkg -s tintab' ||
    fail "tintab(1) does not point to dpkg -s tintab"

  # The commands: --version gives the CMake version; the builder takes no option.
  for command in "${commands[@]}"; do
    [ "$command" != tintab ] || continue
    first=$("$root/usr/bin/$command" --version | head -n 1)
    [ "$first" = "$command (tintab) $version" ] || fail "$command --version says \"$first\""
  done
  set +e
  builder=$("$root/usr/bin/tintab" --version 2>&1)
  status=$?
  set -e
  [ "$status" -eq 1 ] && [ "$builder" = "Usage : tintab  <outfile> <infile> " ] ||
    fail "tintab --version gave status $status and \"$builder\""

  # The commands at work, and a program built against the unpacked headers,
  # library and .pc file alone.
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cd "$scratch"
  printf '255 0 0 Kiln Ember\n40 92 51 Moss\n' >colours.txt
  "$root/usr/bin/tintab" /dev/null colours.txt
  [ "$("$root/usr/bin/tintab-dump" colours)" = "$(printf '255 0 0 kiln ember\n40 92 51 moss')" ] ||
    fail "the packaged tintab-dump shows the wrong records"
  cat >lookup.cc <<'CC'
#include <tintab/colour_db.h>
#include <cstdio>
int main(int argc, char** argv) {
  tintab::ColourDatabase db;
  tintab::ColourValue v{};
  if (!db.open(argv[1]) || db.lookup(argv[2], &v) != tintab::LookupResult::found) return 1;
  std::printf("%u %u %u\n", v.red, v.green, v.blue);
}
CC
  # shellcheck disable=SC2046
  "$cxx" -std=c++20 lookup.cc -o lookup $(PKG_CONFIG_PATH="$root/usr/lib/$triplet/pkgconfig" pkg-config --cflags --libs tintab-reader)
  [ "$(./lookup colours Moss)" = "10280 23644 13107" ] || fail "the consumer of the packaged library read the wrong value"

  # The completions, from where the package puts them.
  "$here/completion_test.sh" "$root/usr/share" "$root/usr/bin"
  ;;
*)
  fail "no part $part: build, lintian, files or at-work"
  ;;
esac
echo "package test $part passed"
