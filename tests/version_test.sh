#!/usr/bin/env bash
# version_test.sh - the version of the newest debian/changelog entry is the
# CMake project's, the one version that everything else is made from.
#   version_test.sh SOURCE_DIR VERSION
set -euo pipefail
src=$1 version=$2
first=$(head -n 1 "$src/debian/changelog")
if [[ $first =~ ^tintab\ \(([^\)]*)\)\  ]] && [ "${BASH_REMATCH[1]}" = "$version" ]; then
  echo "version test passed: $version"
  exit 0
fi
echo "debian/changelog begins \"$first\", but project(tintab VERSION $version) in CMakeLists.txt:"
echo "add a changelog entry for $version (dch -v $version), or set the project's version"
exit 1
