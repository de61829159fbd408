#!/usr/bin/env bash
# Start-up cost of the library, whole processes timed by hyperfine (or, where
# it is missing, a loop of runs timed by date):
#   - a C program that calls oskeltDecGetVersion, linked with libOskeltDec.so,
#     against the same program without the library (the difference is what
#     loading and relocating the library and everything it pulls in costs);
#   - gdk-pixbuf-thumbnailer writing a 128-pixel thumbnail of a 256x256
#     Oskelt still (FFmpeg's testsrc2 coded by `oskelt encode`) against the
#     same of a 256x256 JPEG of the same picture, both with the build tree's
#     loader cache and MIME database (PNG and JPEG are built into Debian's
#     gdk-pixbuf), as the loader's tests run it.
# Several build trees can be given (one built with -DOSKELT_FFMPEG=system,
# say): each gets its rows, all timed in the same run.
#
#   bench/startup.sh [BUILD_DIR...]     (default out/build-release)
#   RUNS=200 bench/startup.sh ...       (runs per row, default 100)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-100}
builds=("$@")
((${#builds[@]})) || builds=("$root/out/build-release")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=256x256 -frames:v 1 "$work/still.png"
ffmpeg -v error -i "$work/still.png" -q:v 3 "$work/still.jpg"

printf 'int main(void) { return 0; }\n' >"$work/plain.c"
printf '#include <OskeltDec/OskeltDec.h>\nint main(void) { return oskeltDecGetVersion() > 0 ? 0 : 1; }\n' \
  >"$work/linked.c"
cc -O2 -o "$work/plain" "$work/plain.c"

# time_row LABEL COMMAND...: the mean and the least time of RUNS runs, in ms.
time_row() {
  local label=$1
  shift
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 10 --runs "$runs" --export-json "$work/row.json" "$*" >/dev/null 2>&1
    /usr/bin/python3 - "$label" "$work/row.json" <<'PY'
import json, sys
result = json.load(open(sys.argv[2]))["results"][0]
print(f"{sys.argv[1]}\t{result['mean'] * 1e3:.2f}\t{result['min'] * 1e3:.2f}")
PY
  else
    local least=0 total=0 start elapsed
    for ((i = 0; i < runs; i++)); do
      start=$(date +%s%N)
      "$@" >/dev/null
      elapsed=$(($(date +%s%N) - start))
      total=$((total + elapsed))
      ((least == 0 || elapsed < least)) && least=$elapsed
    done
    awk -v l="$label" -v t="$total" -v n="$runs" -v m="$least" \
      'BEGIN { printf "%s\t%.2f\t%.2f\n", l, t / n / 1e6, m / 1e6 }'
  fi
}

echo -e "row\tmean ms\tleast ms"
time_row "program without the library" "$work/plain"
for build in "${builds[@]}"; do
  build=$(cd "$build" && pwd)
  name=$(basename "$build")
  ffmpeg_choice=$(sed -n 's/^OSKELT_FFMPEG:STRING=//p' "$build/CMakeCache.txt")
  cc -O2 -I"$root/include" -I"$build/include" -o "$work/linked-$name" "$work/linked.c" \
    -L"$build" -lOskeltDec -Wl,-rpath,"$build"
  objects=$(LD_DEBUG=files "$work/linked-$name" 2>&1 | grep -c 'calling init:' || true)
  time_row "$name ($ffmpeg_choice FFmpeg): program linked with the library, $objects objects" \
    "$work/linked-$name"

  "$build/tools/oskelt" encode "$work/still.png" -o "$work/still-$name.oskelt" --quiet
  share=$build/integrations/gdk-pixbuf/share
  export GDK_PIXBUF_MODULE_FILE=$build/integrations/gdk-pixbuf/loaders.cache
  export XDG_DATA_HOME=$share XDG_DATA_DIRS=$share:/usr/share
  time_row "$name: thumbnailer, 256x256 JPEG" \
    gdk-pixbuf-thumbnailer -s 128 "$work/still.jpg" "$work/thumb-jpg.png"
  time_row "$name: thumbnailer, 256x256 Oskelt still" \
    gdk-pixbuf-thumbnailer -s 128 "$work/still-$name.oskelt" "$work/thumb-oskelt.png"
  unset GDK_PIXBUF_MODULE_FILE XDG_DATA_HOME XDG_DATA_DIRS
done
