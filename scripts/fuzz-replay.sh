#!/usr/bin/env bash
# Replays fuzz inputs through an unsanitised build of a fuzz target under
# valgrind memcheck, which catches reads of uninitialised memory (pixels
# made from stale heap bytes) that the AddressSanitizer fuzz builds can't.
#
#   scripts/fuzz-replay.sh TARGET [INPUT...]   (TARGET: header, image or codec)
#
# Inputs default to out/fuzz-work/corpus/TARGET. The library objects come
# from a Release build in out/build-replay (configured here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz-replay.sh header|image|codec [INPUT...]}
shift
inputs=("$@")
((${#inputs[@]})) || inputs=("out/fuzz-work/corpus/$target")
dir=out/build-replay
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKELT_WERROR=ON \
    -DOSKELT_BUILD_TESTS=OFF -DOSKELT_BUILD_BENCH=OFF -DOSKELT_BUILD_TOOLS=OFF \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
fi
cmake --build "$dir" -j4 --target oskelt_api oskelt_image oskelt_format oskelt_codec oskelt_convert
mapfile -t objects < <(find "$dir/Decoder" -name '*.o' | sort)
exe="$dir/replay_$target"
g++ -std=c++17 -O1 -g -Wall -Wextra -Werror -Iinclude -IDecoder -Ifuzz \
  fuzz/ReplayMain.cpp "fuzz/fuzz_$target.cpp" "${objects[@]}" \
  $(pkg-config --libs libavcodec libavutil libswscale) -o "$exe"
valgrind --error-exitcode=99 --track-origins=yes --num-callers=30 -q \
  --log-file="$dir/replay_$target.valgrind.log" "$exe" "${inputs[@]}" >/dev/null 2>"$dir/replay_$target.err" || {
  echo "valgrind found errors replaying fuzz_$target: $dir/replay_$target.valgrind.log"
  grep -m1 -B2 -A20 "==[0-9]*== [A-Z]" "$dir/replay_$target.valgrind.log" || true
  exit 1
}
tail -1 "$dir/replay_$target.err"
echo "fuzz_$target inputs clean under valgrind"
