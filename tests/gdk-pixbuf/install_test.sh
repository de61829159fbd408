#!/usr/bin/env bash
# `cmake --install` of the library and the desktop files into a temporary
# prefix: the module lands in gdk-pixbuf's module directory under the prefix
# and finds the installed library through its run path; gdk-pixbuf's cache
# tool takes it, and the installed thumbnailer entry, run as a file manager
# runs it, writes a thumbnail of the size asked.
#
#   install_test.sh BUILD_DIR SAMPLE QUERY_LOADERS [PRELOAD]
set -euo pipefail
build=$1 sample=$2 query_loaders=$3 preload=${4:-}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
for component in OskeltDec_Runtime OskeltDec_Desktop; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

module=$(find "$prefix" -name libpixbufloader-oskelt.so -print -quit)
[[ $module == "$prefix"/lib*/gdk-pixbuf-2.0/*/loaders/libpixbufloader-oskelt.so ]] ||
  fail "module installed at '$module'"
for f in mime/packages/oskelt.xml thumbnailers/oskelt.thumbnailer file/magic/oskelt; do
  [[ -f $prefix/share/$f ]] || fail "missing share/$f"
done

run() { env -u LD_LIBRARY_PATH LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 "$@"; }
run "$query_loaders" "$module" >"$prefix/loaders.cache"
grep -q '^"oskelt" ' "$prefix/loaders.cache" || fail "the cache tool did not take the module"
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime"

# The Exec line of the installed entry, with the file manager's substitutions.
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/oskelt.thumbnailer")
cp "$sample" "$prefix/input"
read -r -a argv <<<"$exec_line"
for i in "${!argv[@]}"; do
  case ${argv[$i]} in
    %s) argv[$i]=128 ;; %u) argv[$i]="file://$prefix/input" ;;
    %i) argv[$i]="$prefix/input" ;; %o) argv[$i]="$prefix/thumb.png" ;;
  esac
done
GDK_PIXBUF_MODULE_FILE="$prefix/loaders.cache" XDG_DATA_DIRS="$prefix/share:/usr/share" \
  run "${argv[@]}"
described=$(file -b "$prefix/thumb.png")
[[ $described == "PNG image data, 128 x "* ]] || fail "thumbnail is '$described'"
echo "install OK: $module; thumbnail $described"
