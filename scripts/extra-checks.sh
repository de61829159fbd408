#!/usr/bin/env bash
# Checks run by scripts/test.sh after the test suites.
set -euo pipefail
cd "$(dirname "$0")/.."

# Formatting: every C and C++ file as .clang-format lays it out (a folder's own
# .clang-format may turn it off, as the gdk-pixbuf loader's GNU layout does).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
else
  find Decoder include tests tools bench fuzz examples web integrations \
    -name out -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror
fi
scripts/check-install.sh out/build-release
# ThreadSanitizer: image decoders on many threads at once, and decoders and
# decoder objects with threads of their own (about two and a half minutes).
cmake -S . -B out/build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKELT_TSAN=ON -DOSKELT_WERROR=ON -DOSKELT_BUILD_BENCH=OFF -DOSKELT_BUILD_TOOLS=OFF >out/build-tsan.configure.log 2>&1 || { cat out/build-tsan.configure.log; exit 1; }
cmake --build out/build-tsan -j"$(nproc)" --target image_tests codec_tests
TSAN_OPTIONS=halt_on_error=1 out/build-tsan/tests/image/image_tests --gtest_filter='Threads.*:DecoderThreads.*'
TSAN_OPTIONS=halt_on_error=1 out/build-tsan/tests/codec/codec_tests --gtest_filter='CodecThreads.*'
# The fuzz targets, briefly, on their seeds (about a minute with the build).
scripts/fuzz-smoke.sh 20
# Hostile files one per process under a memory limit: statuses and peak
# resident size against the picture size (a few seconds).
scripts/memory-bounds.sh out/build-release
THREADS=4 scripts/memory-bounds.sh out/build-release
# The WebAssembly build and its tests (web/README.md).
scripts/build-wasm.sh
scripts/test-wasm.sh
# The packages (Debian through CPack and lintian, the pip wheel, the npm
# tarball), installed on a fresh Debian root made with debootstrap and used
# there (about 3 minutes, most of it debootstrap and apt).
scripts/build-packages.sh
scripts/check-packages.sh
# The Windows DLL cross-built with mingw-w64, its tests under Wine and its
# bytes against this build's (README, "Windows hosts").
scripts/build-windows.sh
scripts/test-windows.sh out/build-release
