#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test in each
# configuration: plain, AddressSanitizer + UndefinedBehaviorSanitizer; then
# the multithreaded render tests under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

jobs=$(nproc)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0

run_suite() {
  local name=$1 dir=$2 sanitizer=$3
  echo "== $name build"
  scripts/build.sh "$dir" "$sanitizer" -DTAVRIN_BENCH=$([ -z "$sanitizer" ] && echo ON || echo OFF)
  echo "== $name tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite plain build/plain ""
run_suite asan build/asan asan

# The multithreaded render tests once more under ThreadSanitizer.
echo "== tsan build"
scripts/build.sh build/tsan tsan -DTAVRIN_BENCH=OFF
echo "== tsan tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R 'Concurrent'
