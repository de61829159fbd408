#!/usr/bin/env bash
# Cross-builds the library for 64-bit Windows (OskeltDec.dll, its import
# library and the test programs) with Debian's mingw-w64 GCC.
#
#   scripts/build-windows.sh
#
# FFmpeg comes from Debian's ffmpeg source package of the version the native
# build links against (scripts/fetch-ffmpeg-source.sh, shared with the
# WebAssembly build), unpacked with Debian's patches only into
# $OSKELT_WINDOWS_BUILD (default out/windows) and built static: libavcodec
# with the HEVC decoder only, libavutil and libswscale, LGPL, Windows threads,
# with the x86 assembly (nasm). The library is then built with
# cmake/mingw-w64-x86_64.cmake, linking FFmpeg, libstdc++, libgcc and
# winpthread into the DLL. scripts/test-windows.sh runs what this builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${OSKELT_WINDOWS_JOBS:-$(nproc)}
sources=${OSKELT_WASM_SOURCES:-$root/out/wasm-sources}
build=${OSKELT_WINDOWS_BUILD:-$root/out/windows}
cross=x86_64-w64-mingw32

scripts/install-deps.sh

step() { echo "== $* ($(date +%T))"; }

# --- FFmpeg's source, unpacked afresh whenever the package changes.
dsc=$(scripts/fetch-ffmpeg-source.sh "$sources")
ffmpeg_src=$build/ffmpeg-src
ffmpeg_build=$build/ffmpeg-build
unpacked="$(basename "$dsc") bcrypt disabled"
if [[ ! -f $ffmpeg_src/.unpacked ]] || [[ $(cat "$ffmpeg_src/.unpacked") != "$unpacked" ]]; then
  step "unpacking $(basename "$dsc") with Debian's patches"
  rm -rf "$ffmpeg_src" "$ffmpeg_build"
  mkdir -p "$build"
  dpkg-source --no-check -x "$dsc" "$ffmpeg_src" >/dev/null
  # The DLL imports nothing beyond KERNEL32 and the C runtime. configure has
  # no switch for bcrypt.dll, which libavutil uses for av_get_random_seed
  # alone (reached from colour-name parsing, never on a decode; without it
  # the seed comes from the clock): it is disabled right after its check.
  sed -i '/^ *check_cpp_condition bcrypt bcrypt.h/a disable bcrypt' "$ffmpeg_src/configure"
  grep -q '^disable bcrypt$' "$ffmpeg_src/configure" ||
    { echo "configure's bcrypt check not found" >&2; exit 1; }
  echo "$unpacked" >"$ffmpeg_src/.unpacked"
fi

# --- FFmpeg for Windows: only what the library and its tests call (the
# tests' reference decode splits streams with the HEVC parser, which the DLL
# leaves out: it links only the objects it calls).
ffmpeg_prefix=$build/ffmpeg-prefix
ffmpeg_options=(
  --prefix="$ffmpeg_prefix"
  --enable-cross-compile --target-os=mingw32 --arch=x86_64
  --cc=$cross-gcc-posix --cxx=$cross-g++-posix --ar=$cross-ar --ranlib=$cross-ranlib
  --nm=$cross-nm --strip=$cross-strip --windres=$cross-windres --x86asmexe=nasm
  --enable-static --disable-shared --enable-w32threads --disable-pthreads
  --disable-programs --disable-doc --disable-debug --disable-network --disable-autodetect
  --disable-everything --enable-decoder=hevc --enable-parser=hevc
  --disable-avdevice --disable-avformat --disable-avfilter --disable-swresample
  --disable-postproc --enable-swscale
)
scripts/build-ffmpeg.sh "$ffmpeg_src" "$ffmpeg_build" "$jobs" "${ffmpeg_options[@]}"

# --- GoogleTest for Windows from Debian's sources (the googletest package).
toolchain=$root/cmake/mingw-w64-x86_64.cmake
gtest_prefix=$build/gtest-prefix
if [[ ! -f $gtest_prefix/lib/cmake/GTest/GTestConfig.cmake ]]; then
  step "building GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$build/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=ON \
    -Dgtest_disable_pthreads=OFF >"$build/gtest-build.log" 2>&1 ||
    { cat "$build/gtest-build.log"; exit 1; }
  cmake --build "$build/gtest-build" -j"$jobs" --target install >>"$build/gtest-build.log" 2>&1 ||
    { tail -40 "$build/gtest-build.log"; exit 1; }
fi

# --- The library, its test suites and the host programs.
lib_build=$build/lib
step "building the library for Windows"
# pkg-config must see the Windows FFmpeg only, never the system's.
export PKG_CONFIG_LIBDIR=$ffmpeg_prefix/lib/pkgconfig PKG_CONFIG_PATH=
cmake -S "$root" -B "$lib_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DOSKELT_WERROR=ON -DOSKELT_BUILD_BENCH=OFF -DOSKELT_BUILD_TOOLS=OFF \
  -DCMAKE_FIND_ROOT_PATH="$ffmpeg_prefix;$gtest_prefix" \
  >"$lib_build.configure.log" 2>&1 || { cat "$lib_build.configure.log"; exit 1; }
cmake --build "$lib_build" -j"$jobs"
step "done"
ls -l "$lib_build/bin/OskeltDec.dll" "$lib_build/OskeltDec.dll.a" "$lib_build/OskeltDec.def"
