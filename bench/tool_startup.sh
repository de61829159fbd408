#!/usr/bin/env bash
# Start-up of the oskelt tool, whole process: info, a 256x256 still decoded
# to PNG and to WebP, and a 256x256 PNG encoded, against dwebp decoding the
# same picture (as WebP) to PNG. Also the shared objects each command maps
# (LD_DEBUG=files), and what loading the library alone costs (a C program
# that only asks it for its version), for telling the tool's share from the
# library's. Times: hyperfine's median wall time and mean CPU (user + system)
# time, the steadier of the two on a busy machine.
#
#   bench/tool_startup.sh [BUILD_DIR] [RUNS]     (default out/build-release, 40)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/out/build-release}" && pwd)
runs=${2:-40}
tool=$build/tools/oskelt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -loglevel error -f lavfi -i testsrc2=size=256x256 -frames:v 1 source.png
"$tool" encode source.png -o still.oskelt --quiet
cwebp -quiet source.png -o still.webp
printf '#include <OskeltDec/OskeltDec.h>\nint main(void) { return oskeltDecGetVersion() < 0; }\n' \
  >library_only.c
cc -O2 library_only.c -I"$root/include" -I"$build/include" -L"$build" -lOskeltDec \
  -Wl,-rpath,"$build" -o library_only
printf 'int main(void) { return 0; }\n' >empty.c
cc -O2 empty.c -o empty

names=("oskelt info" "oskelt decode to PNG" "oskelt decode to WebP" "oskelt encode PNG"
  "dwebp to PNG" "library alone" "empty program")
commands=("$tool info still.oskelt" "$tool decode still.oskelt -o out.png --quiet"
  "$tool decode still.oskelt -o out.webp --quiet" "$tool encode source.png -o out.oskelt --quiet"
  "dwebp -quiet still.webp -o dwebp.png" "./library_only" "./empty")
hyperfine -N -w 5 -r "$runs" --export-json times.json "${commands[@]}" >/dev/null

objects() { # command words...
  LD_DEBUG=files "$@" 2>&1 >/dev/null |
    sed -n 's#.*file=\([^ ]*\) \[0\];  \(needed\|dynamically loaded\) by.*#\1#p' |
    xargs -n1 basename | sort -u | wc -l
}
for i in "${!names[@]}"; do
  read -r -a words <<<"${commands[$i]}"
  objects "${words[@]}"
done >objects.txt
# The last column takes out what loading the library costs (library alone
# less the empty program), for the oskelt rows.
python3 - "${names[@]}" <<'PY'
import json, sys
names = sys.argv[1:]
results = json.load(open("times.json"))["results"]
objects = open("objects.txt").read().split()
cpu = [(r["user"] + r["system"]) * 1000 for r in results]
library = cpu[names.index("library alone")] - cpu[names.index("empty program")]
print("| run | wall ms (median) | CPU ms (mean) | CPU ms less the library's load | shared objects |")
print("|---|---:|---:|---:|---:|")
for name, r, c, n in zip(names, results, cpu, objects):
    less = f"{c - library:.1f}" if name.startswith("oskelt") else ""
    print(f"| {name} | {r['median'] * 1000:.1f} | {c:.1f} | {less} | {n} |")
PY
