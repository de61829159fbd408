#!/usr/bin/env bash
# Configures and builds the libFuzzer targets with clang in BUILD_DIR
# (default out/build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-out/build-fuzz}
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSKELT_WERROR=ON -DOSKELT_BUILD_FUZZ=ON -DOSKELT_BUILD_TESTS=OFF \
    -DOSKELT_BUILD_BENCH=OFF -DOSKELT_BUILD_TOOLS=OFF >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
fi
cmake --build "$dir" -j"${FUZZ_BUILD_JOBS:-4}" --target fuzz_header fuzz_image fuzz_codec
