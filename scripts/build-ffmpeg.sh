#!/usr/bin/env bash
# Configures an FFmpeg build tree from an unpacked source (afresh whenever
# the options change), checks that the configuration is LGPL-only, builds it
# and installs it into the --prefix named among the options. Used by the
# native library's static FFmpeg, the WebAssembly and the Windows builds.
#
#   scripts/build-ffmpeg.sh SOURCE BUILD JOBS CONFIGURE_OPTION...
set -euo pipefail
src=$1
build=$2
jobs=$3
shift 3

step() { echo "== $* ($(date +%T))"; }

if [[ ! -f $build/.configured ]] || [[ $(cat "$build/.configured") != "$*" ]]; then
  step "configuring FFmpeg in $build"
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" && "$src/configure" "$@" >configure.out 2>&1) ||
    { tail -40 "$build/configure.out"; tail -40 "$build/ffbuild/config.log"; exit 1; }
  grep -q '^License: LGPL' "$build/configure.out" ||
    { echo "FFmpeg is not configured LGPL-only" >&2; exit 1; }
  echo "$*" >"$build/.configured"
fi
step "building FFmpeg in $build"
make -C "$build" -j"$jobs" >"$build/make.log" 2>&1 || { tail -40 "$build/make.log"; exit 1; }
make -C "$build" install >"$build/install.log" 2>&1 || { tail -40 "$build/install.log"; exit 1; }
