#!/usr/bin/env bash
# Opens an Oskelt file in Eye of GNOME on a virtual X server, with the
# build tree's loader module and MIME type, and saves a screenshot of the
# screen: to see the loader at work without a desktop.
#
#   scripts/show-in-viewer.sh FILE OUT.png [BUILD_DIR]   (default out/build-release)
#
# SHOTS=N takes N screenshots 50 ms apart (OUT-01.png, ...), to see an
# animation move; VIEWER_WAIT=S waits S seconds for the viewer (default 4).
#
# Needs eog and xvfb (apt-get install eog xvfb); the screenshot is taken
# with FFmpeg's x11grab. Not part of the test suite.
set -euo pipefail
[[ $# -ge 2 ]] || { sed -n '2,12p' "$0"; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
file=$(realpath "$1") out=$2 build=${3:-$root/out/build-release}
for tool in eog Xvfb ffmpeg; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install eog xvfb ffmpeg)" >&2; exit 1; }
done

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j4 --target oskelt_pixbuf_run_in_place >/dev/null
module=$build/integrations/gdk-pixbuf/libpixbufloader-oskelt.so
share=$build/integrations/gdk-pixbuf/share

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The system's loaders (for the viewer's own icons) and ours.
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
"$query" "$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)"/*.so "$module" \
  >"$work/loaders.cache"
export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache
export XDG_DATA_DIRS=$share:/usr/local/share:/usr/share
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

display=:$((90 + RANDOM % 100))
size=1024x768
Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done

launcher=()
command -v dbus-run-session >/dev/null && launcher=(dbus-run-session --)
"${launcher[@]}" eog --new-instance "$file" >"$work/eog.log" 2>&1 &
pids+=($!)
sleep "${VIEWER_WAIT:-4}"
shots=${SHOTS:-1}
if ((shots > 1)); then
  out=${out%.png}-%02d.png
fi
ffmpeg -hide_banner -loglevel error -nostdin -y -f x11grab -framerate 20 -video_size "$size" \
  -i "$display" -frames:v "$shots" "$out"
echo "screenshot of eog showing $(basename "$file"): $out"
if [[ -s $work/eog.log ]]; then
  echo "eog said:"; sed 's/^/  /' "$work/eog.log"
fi
