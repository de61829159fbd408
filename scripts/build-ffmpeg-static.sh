#!/usr/bin/env bash
# Builds the FFmpeg that libOskeltDec.so carries inside it: libavcodec with
# the HEVC decoder only, libavutil and libswscale, static and position
# independent, LGPL, from Debian's ffmpeg source package of the installed
# libavcodec-dev (scripts/fetch-ffmpeg-source.sh) with Debian's patches and
# ours (scripts/ffmpeg-patches: they change what a decode costs, never what
# it gives), and built as Debian builds its own: the hardened toolchain,
# FFmpeg's default optimisation, the x86 assembly (nasm), run-time processor
# detection, and dpkg-buildflags' CFLAGS and CPPFLAGS in the environment, as
# a package build has them (configure puts its own flags after them).
#
#   scripts/build-ffmpeg-static.sh
#
# The prefix ($OSKELT_FFMPEG_PREFIX, default out/ffmpeg-static/prefix, the
# default of CMake's variable of that name) is what OSKELT_FFMPEG=static
# links; every build tree of this checkout (release, sanitizers,
# ThreadSanitizer, fuzzing) shares it. The source and the build tree go to
# out/ffmpeg-static. It is built again only when the source package, the
# options or the flags change. scripts/install-deps.sh runs this script, so a
# fresh machine has the prefix after it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${OSKELT_FFMPEG_JOBS:-$(nproc)}
sources=${OSKELT_WASM_SOURCES:-$root/out/wasm-sources}
build=$root/out/ffmpeg-static
prefix=${OSKELT_FFMPEG_PREFIX:-$build/prefix}

step() { echo "== $* ($(date +%T))"; }

dsc=$(scripts/fetch-ffmpeg-source.sh "$sources")
ffmpeg_src=$build/src
ffmpeg_build=$build/build
shopt -s nullglob
patches=("$root"/scripts/ffmpeg-patches/*.patch)
shopt -u nullglob
# The source package and the patches by content, so that a changed patch
# unpacks afresh.
unpacked="$(basename "$dsc") patches $(cat /dev/null "${patches[@]}" | sha256sum | cut -c1-16)"
if [[ ! -f $ffmpeg_src/.unpacked ]] || [[ $(cat "$ffmpeg_src/.unpacked") != "$unpacked" ]]; then
  step "unpacking $(basename "$dsc") with Debian's patches and ${#patches[@]} of ours"
  rm -rf "$ffmpeg_src" "$ffmpeg_build"
  mkdir -p "$build"
  dpkg-source --no-check -x "$dsc" "$ffmpeg_src" >/dev/null
  for patch in "${patches[@]}"; do
    patch -d "$ffmpeg_src" -p1 --forward --quiet <"$patch"
  done
  echo "$unpacked" >"$ffmpeg_src/.unpacked"
fi

ffmpeg_options=(
  --prefix="$prefix"
  --toolchain=hardened --enable-static --disable-shared --enable-pic
  --disable-programs --disable-doc --disable-debug --disable-network --disable-autodetect
  --disable-everything --enable-decoder=hevc
  --disable-avdevice --disable-avformat --disable-avfilter --disable-swresample
  --disable-postproc --enable-swscale
)
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS CPPFLAGS
stamp="$unpacked ${ffmpeg_options[*]} CFLAGS=$CFLAGS CPPFLAGS=$CPPFLAGS"
if [[ -f $prefix/.built ]] && [[ $(cat "$prefix/.built") == "$stamp" ]]; then
  exit 0
fi
# Configured afresh: scripts/build-ffmpeg.sh compares the options alone.
rm -rf "$ffmpeg_build"
scripts/build-ffmpeg.sh "$ffmpeg_src" "$ffmpeg_build" "$jobs" "${ffmpeg_options[@]}"
echo "$stamp" >"$prefix/.built"
step "FFmpeg installed in $prefix"
