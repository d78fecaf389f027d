#!/usr/bin/env bash
# Runs the tests of a sanitizer build folder and fails on any sanitizer
# report, whatever the test itself made of it: every report goes to a file in
# BUILD/sanitizer-reports/ (a test that expects a child program to fail
# cannot hide one), and the reports are printed at the end.
#   scripts/sanitized-ctest.sh BUILD JOBS [ctest arguments...]
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
jobs=${2:-2}
shift 2 || shift $#
source_dir=$(cd "$(dirname "$0")/.." && pwd)
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Unprivileged test children must be able to write their reports too.
chmod 1777 "$reports"

# Leak checking stays on everywhere; the suppressions name only leaks that
# belong to the system's font and display libraries under the GUI tests.
export ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$source_dir/scripts/lsan.supp:print_suppressions=0"

(cd "$build" && ctest --output-on-failure -j "$jobs" "$@")
rc=$?

found=$(find "$reports" -type f | sort)
if [[ -n "$found" ]]; then
  echo "Sanitizer reports in $reports:"
  for f in $found; do
    echo "--- $f"
    head -60 "$f"
  done
  exit 1
fi
exit $rc
