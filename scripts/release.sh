#!/usr/bin/env bash
# Makes what a school downloads, in dist/: the Windows installer, the same folder as a portable
# zip, and the Linux folder as a tarball. The version is the one CMakeLists.txt declares.
#   scripts/release.sh              builds both platforms first (scripts/build.sh)
#   scripts/release.sh --no-build   packs the program folders as they are
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
for arg in "$@"; do
  case $arg in
    --no-build) build=0 ;;
    *) echo "usage: scripts/release.sh [--no-build]" >&2; exit 2 ;;
  esac
done
scripts/setup.sh
if ((build)); then
  scripts/build.sh linux windows
fi
mkdir -p dist
pack() { python3 installer/package.py "$@" --out dist; }
echo "release: version $(python3 -c 'import sys; sys.path.insert(0, "installer"); import package; print(package.version())')"
pack setup --app build/windows/app
pack zip --app build/windows/app
pack tarball --app build/linux/app
ls -l dist
