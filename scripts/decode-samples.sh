#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine with what decoding needs (no test
# tools), builds the library and the oskelt tool (Release, in
# out/build-samples, without tests or benchmarks) and decodes every sample
# image into samples/decoded/: stills as NAME.png and NAME.webp, animations
# as NAME/frame_*.png with NAME/manifest.json (the delays) plus NAME.gif,
# NAME.apng and NAME.webp.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh --decode-only

build=${OSKELT_BUILD_DIR:-$root/out/build-samples}
mkdir -p out
echo "== building the oskelt tool (Release, $build)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSKELT_WERROR=ON \
  -DOSKELT_BUILD_TESTS=OFF -DOSKELT_BUILD_BENCH=OFF \
  >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target oskelt
oskelt=$build/tools/oskelt

out=$root/samples/decoded
rm -rf "$out"
mkdir -p "$out"
shopt -s nullglob
samples=("$root"/samples/*.oskelt)
if ((${#samples[@]} == 0)); then
  echo "no samples in $root/samples (make them with samples/make_samples.sh)" >&2
  exit 1
fi
for file in "${samples[@]}"; do
  name=$(basename "$file" .oskelt)
  echo "== $name"
  "$oskelt" info "$file"
  if "$oskelt" info "$file" --json | grep -q '"animated": true'; then
    "$oskelt" decode "$file" --all -o "$out/$name/"
    "$oskelt" decode "$file" --all -o "$out/$name.gif"
    "$oskelt" decode "$file" --all -o "$out/$name.apng"
    "$oskelt" decode "$file" --all -o "$out/$name.webp"
  else
    "$oskelt" decode "$file" -o "$out/$name.png"
    "$oskelt" decode "$file" -o "$out/$name.webp"
  fi
done
echo
echo "Decoded samples are in $out:"
(cd "$out" && ls -1)
