#!/usr/bin/env bash
# Makes the sample images in samples/ again: synthetic sources from FFmpeg's
# lavfi test patterns (alpha drawn with geq), coded with `oskelt encode`.
#
#   samples/make_samples.sh [path/to/oskelt]
#
# Without an argument (or $OSKELT) the tool is built first (Release, in
# out/build-release).
set -euo pipefail
cd "$(dirname "$0")/.."

oskelt=${1:-${OSKELT:-}}
if [[ -z $oskelt ]]; then
  cmake -S . -B out/build-release -DCMAKE_BUILD_TYPE=Release -DOSKELT_WERROR=ON >/dev/null
  cmake --build out/build-release -j"$(nproc)" --target oskelt
  oskelt=out/build-release/tools/oskelt
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# A disc of alpha with a soft edge; for animations it moves with time T.
still_alpha="a='255*clip((34-hypot(X-W/2,Y-H/2))/8+0.5,0,1)'"
moving_alpha="a='255*clip((24-hypot(X-W/2-22*sin(2*T),Y-H/2))/6+0.5,0,1)'"
keep_rgb="r='r(X,Y)':g='g(X,Y)':b='b(X,Y)'"

ff -f lavfi -i testsrc2=size=320x240:rate=1 -frames:v 1 "$work/still.png"
ff -f lavfi -i testsrc2=size=128x96:rate=1 -vf "format=rgba,geq=$keep_rgb:$still_alpha" \
  -frames:v 1 "$work/still_alpha.png"
ff -f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 12 -plays 0 "$work/animated.apng"
ff -f lavfi -i testsrc2=size=96x64:rate=25 -vf "format=rgba,geq=$keep_rgb:$moving_alpha" \
  -frames:v 10 -plays 0 "$work/animated_alpha.apng"
ff -f lavfi -i smptebars=size=75x51:rate=1 -frames:v 1 "$work/odd_size.png"
printf 'Oskelt sample made by samples/make_samples.sh\n' >"$work/comment.txt"

"$oskelt" encode "$work/still.png" -o samples/still.oskelt --quality 70 \
  --ext 0x0100="$work/comment.txt"
"$oskelt" encode "$work/still_alpha.png" -o samples/still_alpha.oskelt --quality 70
"$oskelt" encode "$work/animated.apng" -o samples/animated.oskelt --quality 70
"$oskelt" encode "$work/animated_alpha.apng" -o samples/animated_alpha.oskelt --quality 70
"$oskelt" encode "$work/odd_size.png" -o samples/odd_size.oskelt --quality 70
du -ch samples/*.oskelt | tail -1
