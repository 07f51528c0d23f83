#!/usr/bin/env bash
# Installs the dependencies, builds the bundle and the reference host, and
# runs the reference host on the built bundle. Without arguments it renders
# the built-in demo clip (flashes at frames 8, 18-19 and a top-half flash at
# 29) and writes the frames before and after to build/plain/demo/; any
# arguments go to tavrin-host (see tavrin-host --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh build/plain "" >/dev/null
exec build/plain/tools/tavrin-host --bundle build/plain/TavrinPro.bundle "$@"
