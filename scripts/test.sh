#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, then builds and runs every test twice:
# a normal optimised build and an AddressSanitizer + UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DOSKELT_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 900)
}

mkdir -p out
echo "== normal build"
run_suite "$root/out/build-release" -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/out/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKELT_SANITIZE=ON \
  -DOSKELT_BUILD_BENCH=OFF
if [[ -x scripts/extra-checks.sh ]]; then
  echo "== extra checks"
  scripts/extra-checks.sh
fi
