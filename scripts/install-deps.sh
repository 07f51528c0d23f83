#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages. Safe to run
# again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git binutils
  clang libclang-rt-14-dev clang-format
  libtinyxml-dev libboost-dev libplist-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  libyuv-dev libpixman-1-dev libopencv-imgproc-dev
  python3
  # The display helper, and its tests on a private X server: the X tools
  # that read the screen and type, a window manager, and GTK 4 for the test
  # that a host with GTK 4 loaded gets the same windows.
  libgtk-3-dev libx11-dev xvfb xdotool x11-utils x11-apps libgtk-4-1 openbox
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # Another install running at the same time holds apt's locks: wait for it
  # (up to ten minutes) instead of failing at once.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" apt-get "${wait_lock[@]}" update -qq
  "${sudo_cmd[@]}" apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
