#!/usr/bin/env bash
# Installs the Debian packages of scripts/build-packages.sh on a fresh Debian
# 12 root made with debootstrap (a chroot, no container) and uses them as a
# new user would, with nothing set by hand: `apt install ./*.deb`, then the
# tool, gdk-pixbuf-thumbnailer, Eye of GNOME under Xvfb, file(1), Debian's
# python3, a C program built through pkg-config, ImageMagick's convert, and
# pip installing the wheel into a virtual environment; then `apt remove`
# takes the loader out of the loader cache again. Needs root.
#
#   scripts/check-packages.sh [PACKAGES_DIR]       (default out/packages)
#
# The root is made in out/package-root and removed afterwards; packages that
# the machine has downloaded before (/var/cache/apt/archives) are reused.
# A screenshot of the viewer is left in out/package-check-eog.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
packages=$(realpath "${1:-$root/out/packages}")
target=$root/out/package-root
[[ $(id -u) -eq 0 ]] || { echo "check-packages.sh needs root (debootstrap, chroot)" >&2; exit 1; }
compgen -G "$packages/deb/*.deb" >/dev/null ||
  { echo "no Debian packages in $packages/deb: run scripts/build-packages.sh" >&2; exit 1; }
step() { echo "== $* ($(date +%T))"; }

# Mounts inside the root, deepest first; the root is removed only when none
# is left, so that a failed unmount never lets rm reach the machine's /dev.
unmount_all() {
  local mount
  for mount in $(awk -v t="$target" '$2 == t || index($2, t "/") == 1 { print $2 }' /proc/mounts |
                 sort -r); do
    umount "$mount" 2>/dev/null || umount -l "$mount"
  done
}
remove_root() {
  unmount_all
  if awk -v t="$target" 'index($2, t) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "check-packages.sh: mounts left under $target; not removing it" >&2
    return 1
  fi
  rm -rf "$target"
}
remove_root
trap remove_root EXIT

# The machine's own Debian mirror (its first source), else debootstrap's default.
mirror=$(awk '$1 == "URIs:" { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[[ -n $mirror ]] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
step "debootstrap bookworm (minbase) into $target"
mkdir -p "$target"
debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$target" \
  ${mirror:+"$mirror"} >"$target.debootstrap.log" 2>&1 ||
  { tail -20 "$target.debootstrap.log"; exit 1; }
mount -t proc proc "$target/proc"
# x265 (oskelt encode) reads the processors' layout from sysfs, as on an
# installed system.
mount -t sysfs sysfs "$target/sys"
mount --bind /dev "$target/dev"
mount --bind /var/cache/apt/archives "$target/var/cache/apt/archives"
cp /etc/resolv.conf "$target/etc/resolv.conf"
mkdir -p "$target/check"
cp "$packages"/deb/*.deb "$packages"/python/*.whl "$target/check/"
cp samples/still.oskelt samples/animated_alpha.oskelt examples/decode_frames.c "$target/check/"

in_root() {
  chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c "$1"
}

step "apt install ./*.deb"
in_root 'apt-get update -qq && cd /check && apt-get install -y -q ./*.deb >apt.log 2>&1 ||
  { tail -30 apt.log; exit 1; }'
step "the tools the check uses (viewer, X server, compiler, ImageMagick)"
in_root 'apt-get install -y -q --no-install-recommends eog xvfb xauth dbus imagemagick gcc \
  libc6-dev pkg-config file python3-numpy python3-pil python3-venv >/check/apt-tools.log 2>&1 ||
  { tail -30 /check/apt-tools.log; exit 1; }'

step "using the installed packages"
in_root '
cd /check
echo "$(dpkg-query -W | wc -l) packages on the root"
fail() { echo "package check FAILED: $*" >&2; exit 1; }

# The tool and its manual page; WebP output and encode through its media
# module, TIFF through its TIFF module, with the libraries the package
# depends on for them.
oskelt decode animated_alpha.oskelt --frame 3 -o frame3.png
file frame3.png | grep -q "PNG image data, 96 x 64" || fail "oskelt decode wrote no 96x64 PNG"
oskelt decode animated_alpha.oskelt --all -o all.webp --quiet
file all.webp | grep -q "Web/P image" || fail "oskelt decode --all wrote no WebP"
oskelt decode animated_alpha.oskelt -o frame0.tiff --quiet
file frame0.tiff | grep -q "TIFF image data" || fail "oskelt decode wrote no TIFF"
oskelt encode frame3.png -o frame3.oskelt --quiet
oskelt info frame3.oskelt | grep -q "96x64" || fail "oskelt encode wrote no 96x64 image"
[[ -f /usr/share/man/man1/oskelt.1.gz ]] || fail "no manual page"

# The loader cache and the MIME database were refreshed by the triggers.
cache=$(ls /usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache)
grep -q libpixbufloader-oskelt.so "$cache" || fail "the loader is not in $cache"
[[ -f /usr/share/mime/image/x-oskelt.xml ]] || fail "image/x-oskelt is not in the MIME database"
gdk-pixbuf-thumbnailer -s 64 still.oskelt thumb.png
file thumb.png | grep -q "PNG image data, 64 x 48" || fail "the thumbnailer made no 64x48 thumbnail"

# file(1) with the magic entry (Debian reads only /etc/magic besides its
# compiled database, so the entry is named).
file -m /usr/share/file/magic/oskelt:/usr/share/misc/magic animated_alpha.oskelt |
  grep -q "Oskelt image data, 96 x 64, animated (10 frames), with alpha" || fail "file(1)"

# Debian python3: the package, its Pillow plugin, the installed library.
/usr/bin/python3 - <<PY || fail "python3 -c import oskelt"
import oskelt
from PIL import Image
assert "/usr/lib/x86_64-linux-gnu/libOskeltDec.so.12" in open("/proc/self/maps").read()
with oskelt.open("animated_alpha.oskelt") as im:
    assert im.decode(3).shape == (64, 96, 4)
oskelt.register()
with Image.open("still.oskelt") as picture:
    assert picture.size == (320, 240)
PY

# A C program through pkg-config, run from /usr with nothing set.
cc -std=c99 -Wall -Werror decode_frames.c $(pkg-config --cflags --libs oskeltdec) -o decode_frames
./decode_frames animated_alpha.oskelt | grep -c "^frame " | grep -qx 10 || fail "decode_frames"

# ImageMagick reads the file through the delegate, with the delays.
convert animated_alpha.oskelt animation.gif
[[ $(identify -format "%T " animation.gif) == "4 4 4 4 4 4 4 4 4 4 " ]] ||
  fail "convert: $(identify -format "%T " animation.gif)"

# pip: the wheel into a virtual environment finds the installed library.
/usr/bin/python3 -m venv --system-site-packages venv
venv/bin/pip install -q --no-index ./oskelt-*.whl
(cd / && /check/venv/bin/python - <<PY) || fail "the pip-installed package"
import oskelt
assert oskelt.__file__.startswith("/check/venv/"), oskelt.__file__
assert "/usr/lib/x86_64-linux-gnu/libOskeltDec.so.12" in open("/proc/self/maps").read()
PY
'

step "Eye of GNOME under Xvfb"
in_root '
cd /check
oskelt decode still.oskelt -o still.png
export HOME=/check/home XDG_RUNTIME_DIR=/check/run NO_AT_BRIDGE=1 GDK_BACKEND=x11
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
Xvfb :42 -screen 0 800x600x24 -nolisten tcp >xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:42
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X42 ]] && break; sleep 0.1; done
dbus-run-session -- eog --new-instance still.oskelt >eog.log 2>&1 &
eog=$!
sleep 4
import -window root screen.png
kill $eog $xvfb 2>/dev/null || true
wait 2>/dev/null || true
/usr/bin/python3 - <<PY
# The decoded picture must appear on the screen pixel for pixel (eog shows
# a picture that fits at 100 %).
import numpy
from PIL import Image
screen = numpy.asarray(Image.open("screen.png").convert("RGB")).astype(int)
picture = numpy.asarray(Image.open("still.png").convert("RGB")).astype(int)
h, w, _ = picture.shape
ys, xs = numpy.nonzero((screen == picture[0, 0]).all(axis=2))
for y, x in zip(ys, xs):
    window = screen[y:y + h, x:x + w]
    if window.shape == picture.shape and numpy.abs(window - picture).mean() < 1:
        print(f"eog shows the picture at {x},{y}")
        break
else:
    raise SystemExit("package check FAILED: the picture is not on the screen; eog said: "
                     + open("eog.log").read())
PY
'
cp "$target/check/screen.png" "$root/out/package-check-eog.png"

step "apt remove"
in_root '
apt-get remove -y -q oskelt-pixbuf-loader oskelt python3-oskelt liboskeltdec-dev liboskeltdec12 \
  >/check/apt-remove.log 2>&1 || { tail -20 /check/apt-remove.log; exit 1; }
cache=/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache
! grep -q oskelt "$cache" || { echo "package check FAILED: the loader is still in $cache" >&2; exit 1; }
[[ ! -e /usr/share/mime/image/x-oskelt.xml ]] ||
  { echo "package check FAILED: image/x-oskelt is still in the MIME database" >&2; exit 1; }
[[ ! -e /usr/lib/python3/dist-packages/oskelt ]] ||
  { echo "package check FAILED: /usr/lib/python3/dist-packages/oskelt is left" >&2; exit 1; }
'
echo "package check OK: installed on a fresh Debian 12 root, used, and removed"
