#!/usr/bin/env bash
# Configures and builds one configuration.
#   scripts/build.sh DIR [SANITIZER] [extra cmake arguments...]
# SANITIZER is "", "asan" or "tsan".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
sanitizer=${2:-}
shift $(( $# >= 2 ? 2 : 1 ))
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_SANITIZER="$sanitizer" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
