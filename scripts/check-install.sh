#!/usr/bin/env bash
# Installs the library into a temporary prefix, builds examples/decode_frames
# against it twice, through the CMake package and through pkg-config, and
# runs both builds on a sample: they must decode every frame alike. When the
# build has the oskelt tool, installs it too and runs it from the prefix: a
# command without its modules and one for each module, which must be the one
# installed there.
#
#   scripts/check-install.sh [BUILD_DIR]     (default out/build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/out/build-release}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target OskeltDec >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
for component in OskeltDec_Runtime OskeltDec_Development; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

fail() { echo "install check FAILED: $*" >&2; exit 1; }
pcfile=$(find "$prefix" -name oskeltdec.pc -print -quit)
[[ -n $pcfile ]] || fail "no oskeltdec.pc installed"
libdir=$(dirname "$(dirname "$pcfile")")
for f in "$prefix/include/OskeltDec/OskeltDec.h" "$prefix/include/OskeltDec/OskeltExport.h" \
         "$prefix/include/OskeltDec/OskeltCodec.h" "$prefix/include/OskeltDec/OskeltVersion.h" \
         "$prefix/include/OskeltDec/OskeltFormat.h" \
         "$libdir/libOskeltDec.so" \
         "$libdir/libOskeltDec.so.12"; do
  [[ -e $f ]] || fail "missing $f"
done
[[ -L $libdir/libOskeltDec.so ]] || fail "libOskeltDec.so is not a link to the versioned library"

sample=$root/samples/animated_alpha.oskelt
[[ -f $sample ]] || fail "missing $sample"

# Through the CMake package.
cmake -S "$root/examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; fail "the example does not configure with find_package(OskeltDec)"; }
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the example does not build against the CMake package"; }
from_cmake=$("$work/cmake-build/decode_frames" "$sample")

# Through pkg-config.
export PKG_CONFIG_PATH=$(dirname "$pcfile")
cc -std=c99 -Wall -Wextra -Werror "$root/examples/decode_frames.c" \
  $(pkg-config --cflags --libs oskeltdec) -o "$work/decode_frames_pc" ||
  fail "the example does not build through pkg-config"
from_pkgconfig=$(LD_LIBRARY_PATH=$(pkg-config --variable=libdir oskeltdec) \
  "$work/decode_frames_pc" "$sample")

[[ $from_cmake == "$from_pkgconfig" ]] || fail "the two builds decode differently"
frames=$(grep -c '^frame ' <<<"$from_cmake")
expected=$(sed -n 's/.*, \([0-9]*\) frame(s)$/\1/p' <<<"$from_cmake")
[[ $frames -gt 0 && $frames == "$expected" ]] ||
  fail "decoded $frames frames, the header promises $expected"

tool_checked=
if grep -q '^OSKELT_BUILD_TOOLS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake --build "$build" -j"$(nproc)" --target oskelt oskelt_man >/dev/null
  cmake --install "$build" --prefix "$prefix" --component OskeltDec_Tools >/dev/null
  tool=$prefix/bin/oskelt
  "$tool" decode "$sample" --frame 3 -o "$work/frame3.png" --quiet ||
    fail "the installed oskelt does not decode to PNG"
  for module in media:webp tiff:tiff; do
    out=$work/frame3.${module#*:}
    loaded=$(LD_DEBUG=files "$tool" decode "$sample" --frame 3 -o "$out" --quiet 2>&1) ||
      { tail -5 <<<"$loaded" >&2; fail "the installed oskelt does not write $out"; }
    grep -q "file=$prefix/.*/oskelt-${module%:*}.so" <<<"$loaded" ||
      fail "the installed oskelt did not load the ${module%:*} module installed with it"
  done
  tool_checked=", and the oskelt tool from the prefix"
fi
echo "install check OK: $frames frames of $(basename "$sample") decoded through the CMake" \
  "package and through pkg-config$tool_checked"
