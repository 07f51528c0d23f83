#!/usr/bin/env bash
# Whole-process cost of the reference host against FFmpeg's photosensitivity
# filter on the same raw clip: both read the same 8-bit B,G,R,A bytes and
# write the same amount. Measured with /usr/bin/time: CPU time (user +
# system) and peak resident memory, also expressed in frames.
#
#   bench/host_vs_ffmpeg.sh [--install-ffmpeg] [BUILD_DIR] [FRAMES]
#
# BUILD_DIR defaults to build/plain, FRAMES to 100 (1920x1080). Without
# FFmpeg the host's figures are still measured and the comparison is
# skipped, saying so; --install-ffmpeg installs it first (Debian package).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--install-ffmpeg" ]; then
  shift
  if ! command -v ffmpeg >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends ffmpeg
  fi
fi

build=${1:-$root/build/plain}
frames=${2:-100}
width=1920
height=1080
frame_bytes=$((width * height * 4))
host="$build/tools/tavrin-host"
bundle="$build/TavrinPro.bundle"
[ -x "$host" ] || { echo "host_vs_ffmpeg: build $host first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "host_vs_ffmpeg: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"  # the bundle's settings stay out of the real home
clip="$work/clip.raw"

# A textured clip whose brightness drifts, with one-frame flashes every 25
# frames, so both tools have real decisions to make.
python3 - "$clip" "$frames" "$width" "$height" <<'EOF'
import sys
path, frames, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(path, "wb") as out:
    for f in range(frames):
        lift = 90 if f % 25 == 12 else 0
        rows = []
        for y in range(16):
            base = 40 + (f % 8) + lift + 3 * y
            pixel_block = bytearray()
            for x in range(64):
                v = min(255, base + (x * 3 + y) % 40)
                pixel_block += bytes((v, min(255, v + 10), min(255, v + 20), 255))
            rows.append(bytes(pixel_block) * (width // 64))
        picture = b"".join(rows[y % 16] for y in range(height))
        out.write(picture)
EOF

# "label command...": runs the command with the clip on standard input and
# the output thrown away; prints label, CPU seconds, peak kB.
measure() {
  local label=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" <"$clip" >/dev/null 2>"$work/stderr" || {
    echo "host_vs_ffmpeg: $label failed:" >&2
    cat "$work/stderr" >&2
    exit 1
  }
  read -r user system peak <"$work/time"
  cpu=$(python3 -c "print(f'{$user + $system:.2f}')")
  echo "$label $cpu $peak"
}

results=()
results+=("$(measure host-sequential "$host" --bundle "$bundle" --raw ${width}x${height} --mode sequential)")
results+=("$(measure host-time-access "$host" --bundle "$bundle" --raw ${width}x${height} --mode time-access)")
# The same through a pipe: nothing to map, the host reads as it goes.
results+=("$(measure host-sequential-pipe sh -c "cat | '$host' --bundle '$bundle' --raw ${width}x${height} --mode sequential")")
results+=("$(measure host-time-access-pipe sh -c "cat | '$host' --bundle '$bundle' --raw ${width}x${height} --mode time-access")")
if command -v ffmpeg >/dev/null; then
  # FFmpeg opens the clip itself (-nostdin leaves its standard input alone).
  results+=("$(measure ffmpeg-photosensitivity ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt bgra \
    -s ${width}x${height} -i "$clip" -vf photosensitivity -f rawvideo -)")
else
  echo "host_vs_ffmpeg: FFmpeg is not installed; only the host's own figures follow" \
    "(run with --install-ffmpeg to compare)"
fi

echo "clip: $frames frames of ${width}x${height} B,G,R,A ($((frame_bytes * frames / 1000000)) MB)"
printf '%-26s %10s %12s %8s %10s\n' run cpu_s peak_kB frames x_ffmpeg_cpu
ffmpeg_cpu=""
for line in "${results[@]}"; do
  set -- $line
  [ "$1" = ffmpeg-photosensitivity ] && ffmpeg_cpu=$2
done
for line in "${results[@]}"; do
  set -- $line
  ratio=-
  [ -n "$ffmpeg_cpu" ] && ratio=$(python3 -c "print(f'{$2 / $ffmpeg_cpu:.2f}')")
  held=$(python3 -c "print(f'{$3 * 1024 / $frame_bytes:.1f}')")
  printf '%-26s %10s %12s %8s %10s\n' "$1" "$2" "$3" "$held" "$ratio"
done
