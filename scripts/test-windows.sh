#!/usr/bin/env bash
# Tests the Windows build (scripts/build-windows.sh) under Wine against the
# Linux build:
#   - OskeltDec.dll's export table holds exactly the Linux library's names and
#     its import table KERNEL32.dll and msvcrt.dll alone;
#   - the test suites pass under Wine (ctest runs them through
#     scripts/wine-run.sh);
#   - tests/hashes/frame_hashes prints the same hash for every frame of every
#     sample and fixture, in every layout, at full and half size, as the Linux
#     build's;
#   - examples/decode_frames, built for Windows against the installed DLL
#     through its CMake package and import library, decodes the samples as
#     the Linux build of it does.
#
#   scripts/test-windows.sh [LINUX_BUILD_DIR]     (default out/build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
linux=${1:-$root/out/build-release}
build=${OSKELT_WINDOWS_BUILD:-$root/out/windows}
lib_build=$build/lib
dll=$lib_build/bin/OskeltDec.dll
jobs=${OSKELT_WINDOWS_JOBS:-$(nproc)}

step() { echo "== $* ($(date +%T))"; }
fail() { echo "Windows check FAILED: $*" >&2; exit 1; }

step "export and import tables of $(basename "$dll")"
scripts/check-exports.sh "$dll"
scripts/check-imports.sh "$dll"

step "test suites under Wine"
(cd "$lib_build" && ctest --output-on-failure -j"$jobs" --timeout 900 | tail -3)

step "frame hashes: Windows under Wine against Linux"
cmake --build "$linux" -j"$jobs" --target frame_hashes OskeltDec >/dev/null
files=(samples/*.oskelt tests/fixtures/images/*.oskelt tests/fixtures/regressions/*.oskelt)
# The library's diagnostic lines (standard error) are not compared.
"$linux/tests/hashes/frame_hashes" "${files[@]}" >"$build/hashes-linux.txt" 2>/dev/null
scripts/wine-run.sh "$lib_build/bin/frame_hashes.exe" "${files[@]}" 2>/dev/null | tr -d '\r' \
  >"$build/hashes-windows.txt"
diff "$build/hashes-linux.txt" "$build/hashes-windows.txt" >"$build/hashes.diff" ||
  { head -20 "$build/hashes.diff"; fail "the Windows build decodes differently"; }
decodes=$(grep -c ': status 0 ' "$build/hashes-linux.txt")
[[ $decodes -gt 0 ]] || fail "no frame decoded"
echo "same bytes: $decodes decoded frames of ${#files[@]} files alike (of $(wc -l <"$build/hashes-linux.txt") lines)"

step "the example host through the installed DLL"
prefix=$build/prefix
rm -rf "$prefix"
for component in OskeltDec_Runtime OskeltDec_Development; do
  cmake --install "$lib_build" --prefix "$prefix" --component "$component" >/dev/null
done
for f in bin/OskeltDec.dll lib/OskeltDec.dll.a include/OskeltDec/OskeltExport.h; do
  [[ -f $prefix/$f ]] || fail "missing $f in the installed tree"
done
example=$build/example
cmake -S "$root/examples" -B "$example" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$example.configure.log" 2>&1 ||
  { cat "$example.configure.log"; fail "the example does not configure for Windows"; }
cmake --build "$example" >"$example.build.log" 2>&1 ||
  { cat "$example.build.log"; fail "the example does not build for Windows"; }
cp "$prefix/bin/OskeltDec.dll" "$example/"
cc -std=c99 -Wall -Wextra -Werror -I"$root/include" examples/decode_frames.c \
  -L"$linux" -lOskeltDec -o "$build/decode_frames_linux"
for sample in samples/*.oskelt; do
  want=$(LD_LIBRARY_PATH=$linux "$build/decode_frames_linux" "$sample")
  got=$(scripts/wine-run.sh "$example/decode_frames.exe" "$sample" | tr -d '\r')
  [[ $got == "$want" ]] || { diff <(echo "$want") <(echo "$got") || true; fail "$sample"; }
done
echo "example OK: $(ls samples/*.oskelt | wc -l) samples decoded alike"
step "done"
