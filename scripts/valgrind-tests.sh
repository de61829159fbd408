#!/usr/bin/env bash
# Runs every test executable of a Release build under valgrind memcheck:
# any memory error or definitely lost block fails the run.
#
#   scripts/valgrind-tests.sh [BUILD_DIR, default out/build-release] [JOBS, default 4]
#
# The build directory is configured and built first when needed. Logs go to
# BUILD_DIR/valgrind/<test>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-out/build-release}
jobs=${2:-4}
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOSKELT_WERROR=ON \
    -DOSKELT_BUILD_BENCH=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
fi
build_ok=1
if ! cmake --build "$dir" -j"$jobs" -- -k >"$dir/valgrind-build.log" 2>&1; then
  build_ok=0
  echo "warning: some targets failed to build (see $dir/valgrind-build.log); running the rest"
  grep -E "error:|\*\*\*" "$dir/valgrind-build.log" | head -10 || true
fi
mkdir -p "$dir/valgrind"

mapfile -t tests < <(find "$dir/tests" -type f -executable -name '*_tests' | sort)
if ((${#tests[@]} == 0)); then
  echo "no test executables in $dir/tests"
  exit 1
fi

run_one() {
  local exe=$1 log rc=0
  log="$2/valgrind/$(basename "$exe").log"
  valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite --num-callers=30 --log-file="$log" \
    "$exe" --gtest_brief=1 >"$log.out" 2>&1 || rc=$?
  if ((rc == 0)); then
    echo "ok      $(basename "$exe")"
  elif ((rc == 99)); then
    echo "FAILED  $(basename "$exe"): $(grep -m1 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //') (see $log)"
    return 1
  else
    echo "FAILED  $(basename "$exe"): tests failed under valgrind, exit $rc (see $log.out)"
    return 1
  fi
}
export -f run_one
status=0
printf '%s\n' "${tests[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$dir" || status=1
((build_ok)) || status=1
exit $status
