#!/usr/bin/env bash
# Peak memory (maximum resident set, from GNU time) of the oskelt tool
# writing an 8000x6000 still in every still format, of the tool and the
# Python batch writing a 1280x720 animation of 60 and of 300 frames (a
# bounded number of frames in memory gives both the same peak but for the
# encoded bytes an encoder keeps), and of the decode alone (an 8x6 output).
# Sources are made with FFmpeg in a temporary folder.
#
#   bench/tool_memory.sh [BUILD_DIR]      (default out/build-release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/out/build-release}" && pwd)
tool=$build/tools/oskelt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

peak() { # label, command...
  local label=$1
  shift
  /usr/bin/time -f "%M" -o peak.txt "$@" >/dev/null
  printf '%-28s %6d MB\n' "$label" $(($(cat peak.txt) / 1024))
}

ffmpeg -loglevel error -f lavfi -i testsrc2=size=8000x6000 -frames:v 1 big.png
"$tool" encode big.png -o big.oskelt --quiet
for seconds in 2 10; do
  ffmpeg -loglevel error -f lavfi -i testsrc2=size=1280x720:duration=$seconds:rate=30 -c:v ffv1 \
    "anim$seconds.mkv"
  "$tool" encode "anim$seconds.mkv" -o "anim$seconds.oskelt" --quiet
done

echo "8000x6000 still (RGB frame 144 MB, RGBA 192 MB)"
peak "the process alone" "$tool" --version
peak "info (checks every frame)" "$tool" info big.oskelt
peak "decode to 8x6 PNG" "$tool" decode big.oskelt --size 8x6 -o small.png --quiet
for format in ppm pam tiff jpg webp png; do
  peak "$format" "$tool" decode big.oskelt -o "out.$format" --quiet
done
peak "webp --lossless" "$tool" decode big.oskelt --lossless -o lossless.webp --quiet

cat > convert.py <<'PY'
import sys
from oskelt import batch
error = batch.convert_one(sys.argv[1], sys.argv[2], None, sys.argv[3])
sys.exit(error)
PY
for seconds in 2 10; do
  echo "$((seconds * 30)) frames of 1280x720 (RGBA frame 3.7 MB)"
  for format in webp gif apng; do
    peak "tool --all $format" "$tool" decode "anim$seconds.oskelt" --all -o "all.$format" --quiet
  done
  for format in webp png; do
    peak "python batch $format" env OSKELT_LIBRARY="$build/libOskeltDec.so" \
      PYTHONPATH="$root/python" /usr/bin/python3 convert.py "anim$seconds.oskelt" "batch.$format" \
      "$format"
  done
done
