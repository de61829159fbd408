#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the
# tools need, then builds the static FFmpeg that libOskeltDec.so carries
# (scripts/build-ffmpeg-static.sh: Debian's ffmpeg source package, fetched
# once). Safe to run again; does nothing when everything is present.
#
#   scripts/install-deps.sh                 everything (build, tests, benchmarks, CI)
#   scripts/install-deps.sh --decode-only   what building the library and the
#                                           oskelt tool needs, nothing for tests
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libx265-dev x265 ffmpeg libpng-dev libyuv-dev libwebp-dev libavfilter-dev groff-base
  nlohmann-json3-dev libjpeg-dev libtiff-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format valgrind python3
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info libglib2.0-bin file
  python3-pil python3-numpy python3-pytest python3-dask python3-distributed
  emscripten nodejs dpkg-dev xz-utils chromium
  lintian debootstrap imagemagick node-typescript python3-venv python3-setuptools python3-wheel
  g++-mingw-w64-x86-64-posix wine64 nasm hyperfine webp
)

if [[ ${1:-} == --decode-only ]]; then
  packages=(
    build-essential cmake pkg-config
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libavfilter-dev
    libx265-dev libpng-dev libwebp-dev nlohmann-json3-dev libjpeg-dev libtiff-dev
    nasm dpkg-dev xz-utils
  )
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--decode-only]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# The library's own FFmpeg (cmake/FFmpeg.cmake, OSKELT_FFMPEG=static).
"$(dirname "$0")"/build-ffmpeg-static.sh
