#!/usr/bin/env bash
# Fetches Debian's ffmpeg source package of the version the native build
# links against (the libavcodec-dev installed) into DIR, once, with apt-get
# source from a deb-src list of its own, and prints the path of its .dsc.
#
#   scripts/fetch-ffmpeg-source.sh DIR
#
# The static FFmpeg of the native library (scripts/build-ffmpeg-static.sh),
# the WebAssembly and the Windows builds unpack it (dpkg-source -x).
set -euo pipefail
mkdir -p "$1"
sources=$(cd "$1" && pwd)
version=$(dpkg-query -W -f='${source:Version}' libavcodec-dev)
dsc=$sources/ffmpeg_${version#*:}.dsc
if [[ ! -f $dsc ]]; then
  echo "== fetching Debian's ffmpeg $version source package ($(date +%T))" >&2
  apt_dir=$sources/apt
  mkdir -p "$apt_dir/lists/partial"
  cat >"$apt_dir/ffmpeg-source.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_options=(-o Dir::Etc::SourceParts="$apt_dir" -o Dir::Etc::SourceList=/dev/null
               -o Dir::State::Lists="$apt_dir/lists")
  apt-get "${apt_options[@]}" update -qq >&2
  (cd "$sources" && apt-get "${apt_options[@]}" source --download-only "ffmpeg=$version" >&2)
fi
echo "$dsc"
