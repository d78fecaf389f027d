#!/usr/bin/env bash
# format.sh [--check] [SOURCE_DIR]
# Formats the project's own C++ sources with clang-format and the tree's
# .clang-format. With --check it changes nothing: it names each file that is
# not formatted, with the first lines clang-format would change, and exits 1.
set -uo pipefail
check=0
if [[ ${1:-} == --check ]]; then check=1; shift; fi
cd "${1:-$(dirname "$0")/..}" || exit 2
formatter=$(command -v clang-format || command -v clang-format-14) || {
  echo "format.sh: clang-format not found" >&2
  exit 2
}
# The files git tracks, or every source below the tree outside a checkout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
if [[ $check -eq 0 ]]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi
status=0
for f in "${files[@]}"; do
  if ! diff -q "$f" <("$formatter" --style=file "$f") >/dev/null; then
    echo "not formatted: $f (make format formats it)"
    diff -u "$f" <("$formatter" --style=file "$f") | sed -n '3,12p'
    status=1
  fi
done
exit $status
