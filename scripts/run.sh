#!/usr/bin/env bash
# Installs the dependencies, builds the bundle and the reference host, and
# runs the reference host on the built bundle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh build/plain "" >/dev/null
exec build/plain/tools/tavrin-host --bundle build/plain/TavrinPro.bundle "$@"
