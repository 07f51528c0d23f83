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

# Totals over every ctest stage, printed as the script's last line.
total_passed=0
total_failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run_ctest() {
  ctest "$@" --output-on-failure -j "$jobs" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local counts
  counts=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n 1)
  if [ -n "$counts" ]; then
    set -- $counts
    total_failed=$((total_failed + $1))
    total_passed=$((total_passed + $2 - $1))
  fi
  return "$status"
}

run_suite() {
  local name=$1 dir=$2 sanitizer=$3
  echo "== $name build"
  scripts/build.sh "$dir" "$sanitizer" -DTAVRIN_BENCH=$([ -z "$sanitizer" ] && echo ON || echo OFF)
  echo "== $name tests"
  run_ctest --test-dir "$dir"
}

run_suite plain build/plain ""
run_suite asan build/asan asan

# The multithreaded render tests and the display client (several threads
# waiting on one helper) once more under ThreadSanitizer.
echo "== tsan build"
scripts/build.sh build/tsan tsan -DTAVRIN_BENCH=OFF
echo "== tsan tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_ctest --test-dir build/tsan -R 'Concurrent|RemoteDisplay|DisplayFaults'

# Each fuzz target runs a bounded number of inputs over its corpus. New
# inputs go to a scratch folder; a crash is saved into fuzz/corpus/<target>/,
# where the unit tests replay it from then on.
echo "== fuzz build"
cmake -S "$root" -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON -DTAVRIN_BENCH=OFF >/dev/null
cmake --build build/fuzz --target fuzz_targets -j "$jobs"
echo "== fuzz runs"
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  mkdir -p "build/fuzz/scratch/$target" "fuzz/corpus/$target"
  "build/fuzz/fuzz/$target" -runs=20000 -max_total_time=60 -artifact_prefix="fuzz/corpus/$target/crash-" \
    "build/fuzz/scratch/$target" "fuzz/corpus/$target"
done

echo "tests: $total_passed passed, $total_failed failed"
