#!/usr/bin/env bash
# The MIME type through shared-mime-info and GIO, the magic entry through
# file(1): each must name every sample, found by content (no extension) and
# by name.
#
#   mime_test.sh OSKELT_XML MAGIC SAMPLES_DIR
set -euo pipefail
xml=$1 magic=$2 samples=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages"
cp "$xml" "$work/share/mime/packages/"
XDG_DATA_DIRS="$work/share" update-mime-database "$work/share/mime"

fail() { echo "FAILED: $*" >&2; exit 1; }
content_type() {
  XDG_DATA_HOME="$work/share" XDG_DATA_DIRS="$work/share:/usr/share" \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}

for sample in "$samples"/*.oskelt; do
  name=$(basename "$sample" .oskelt)
  cp "$sample" "$work/$name"                # found by content
  cp "$sample" "$work/renamed-$name.oskelt" # found by name
  for f in "$work/$name" "$work/renamed-$name.oskelt"; do
    type=$(content_type "$f")
    [[ $type == image/x-oskelt ]] || fail "gio names $f '$type'"
  done
  described=$(file -b -m "$magic" "$work/$name")
  [[ $described == "Oskelt image data, "* ]] || fail "file(1) says '$described' for $name"
  [[ $(file -b -i -m "$magic" "$work/$name") == image/x-oskelt* ]] ||
    fail "file(1) gives no image/x-oskelt for $name"
  echo "$name: $type; $described"
done

# The size and flags come from the header: compare with what the samples are.
[[ $(file -b -m "$magic" "$samples/animated_alpha.oskelt") == \
   "Oskelt image data, 96 x 64, animated (10 frames), with alpha" ]] || fail "animated_alpha"
[[ $(file -b -m "$magic" "$samples/still.oskelt") == \
   "Oskelt image data, 320 x 240, still, no alpha" ]] || fail "still"

# A file that only starts like one is not one.
printf 'OSKEL' >"$work/short"
[[ $(content_type "$work/short") != image/x-oskelt ]] || fail "a 5-byte file is named Oskelt"
echo "MIME type and magic OK"
