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
cmake --build "$dir" -j"$jobs"
mkdir -p "$dir/valgrind"

mapfile -t tests < <(find "$dir/tests" -type f -executable -name '*_tests' | sort)
if ((${#tests[@]} == 0)); then
  echo "no test executables in $dir/tests"
  exit 1
fi

run_one() {
  local exe=$1 log
  log="$2/valgrind/$(basename "$exe").log"
  if valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
      --show-leak-kinds=definite --num-callers=30 --log-file="$log" \
      "$exe" --gtest_brief=1 >"$log.out" 2>&1; then
    echo "ok      $(basename "$exe")"
  else
    echo "FAILED  $(basename "$exe") (exit $?; see $log and $log.out)"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${tests[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$dir"
