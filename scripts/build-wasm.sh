#!/usr/bin/env bash
# Builds the WebAssembly module of the library into web/ (oskelt.mjs and
# oskelt.wasm, next to the viewer page) and the converter tests for node.
#
#   scripts/build-wasm.sh
#
# FFmpeg comes from Debian's ffmpeg source package of the version the native
# build links against, fetched once with apt-get source into
# $OSKELT_WASM_SOURCES (default out/wasm-sources), patched with
# web/ffmpeg/*.patch (why: in each patch) and built with emscripten:
# libavcodec with the HEVC decoder only, libavutil and libswscale; LGPL, no
# programs, no assembly. The library is then built from this tree through
# emcmake (web/CMakeLists.txt). Build trees go to $OSKELT_WASM_BUILD (default
# out/wasm); nothing is cached outside out/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${OSKELT_WASM_JOBS:-$(nproc)}
sources=${OSKELT_WASM_SOURCES:-$root/out/wasm-sources}
build=${OSKELT_WASM_BUILD:-$root/out/wasm}

scripts/install-deps.sh
# emscripten's JavaScript optimiser finds its modules (acorn) only here.
export NODE_PATH=/usr/share/nodejs

step() { echo "== $* ($(date +%T))"; }

# --- FFmpeg's source: the Debian source package of the installed libraries.
version=$(dpkg-query -W -f='${source:Version}' libavcodec-dev)
upstream=${version#*:}
upstream=${upstream%%-*}
dsc=$(scripts/fetch-ffmpeg-source.sh "$sources")

# Unpacked again, and built from scratch, whenever the package or our
# patches change: unpacked files keep the tarball's old times, which make
# would not see as newer than earlier objects.
ffmpeg_src=$build/ffmpeg-$upstream
ffmpeg_build=$build/ffmpeg-build
unpacked="$(basename "$dsc") $(cat "$root"/web/ffmpeg/*.patch | sha256sum)"
if [[ ! -f $ffmpeg_src/.unpacked ]] || [[ $(cat "$ffmpeg_src/.unpacked") != "$unpacked" ]]; then
  step "unpacking the source with Debian's patches and ours"
  rm -rf "$ffmpeg_src" "$ffmpeg_build"
  mkdir -p "$build"
  dpkg-source --no-check -x "$dsc" "$ffmpeg_src" >/dev/null
  for p in "$root"/web/ffmpeg/*.patch; do
    patch -d "$ffmpeg_src" -p1 --quiet <"$p"
  done
  echo "$unpacked" >"$ffmpeg_src/.unpacked"
fi

# --- FFmpeg with emscripten: only what the library calls.
ffmpeg_prefix=$build/ffmpeg-prefix
ffmpeg_options=(
  --prefix="$ffmpeg_prefix"
  --cc=emcc --cxx=em++ --ar=emar --ranlib=emranlib --nm=llvm-nm-14
  --target-os=none --arch=x86_32 --enable-cross-compile
  --disable-asm --disable-inline-asm --disable-x86asm --disable-runtime-cpudetect
  --disable-pthreads --disable-w32threads --disable-os2threads
  --disable-programs --disable-doc --disable-debug --disable-network --disable-autodetect
  --disable-everything --enable-decoder=hevc
  --disable-avdevice --disable-avformat --disable-avfilter --disable-swresample
  --disable-postproc --enable-swscale
  --extra-cflags="-O3 -msimd128 -DHEVC_8BIT_ONLY"
)
scripts/build-ffmpeg.sh "$ffmpeg_src" "$ffmpeg_build" "$jobs" "${ffmpeg_options[@]}"

# --- The library, the JavaScript module and the converter tests.
lib_build=$build/lib
step "building the library for WebAssembly"
# pkg-config must see the WebAssembly FFmpeg only, never the system's.
export PKG_CONFIG_LIBDIR=$ffmpeg_prefix/lib/pkgconfig PKG_CONFIG_PATH=
emcmake cmake -S "$root" -B "$lib_build" \
  -DCMAKE_BUILD_TYPE=Release -DOSKELT_WERROR=ON -DCMAKE_FIND_ROOT_PATH="$ffmpeg_prefix" \
  >"$lib_build.configure.log" 2>&1 || { cat "$lib_build.configure.log"; exit 1; }
cmake --build "$lib_build" -j"$jobs" --target oskelt_wasm wasm_convert_tests
cp "$lib_build/web/oskelt.js" "$root/web/oskelt.mjs"
cp "$lib_build/web/oskelt.wasm" "$root/web/oskelt.wasm"
step "done"
ls -l "$root/web/oskelt.mjs" "$root/web/oskelt.wasm"
