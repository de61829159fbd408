#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets in a work directory (never
# committed): the hand-made seeds of fuzz/seeds/ plus the test fixtures,
# each wrapped in the control bytes its target expects.
#
#   scripts/fuzz-corpus.sh WORKDIR
#
# Creates WORKDIR/{header,image,codec}/ (existing files are kept, so a
# corpus grown by earlier runs survives).
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:?usage: fuzz-corpus.sh WORKDIR}
mkdir -p "$work"/header "$work"/image "$work"/codec
cp -n fuzz/seeds/header/* "$work"/header/
cp -n fuzz/seeds/image/* "$work"/image/
cp -n fuzz/seeds/codec/* "$work"/codec/

python3 - "$work" <<'PY'
import glob, os, sys
work = sys.argv[1]
fx = "tests/fixtures"
# The big fixtures make inputs slow without reaching new code.
big = {"still_1080.oskelt", "animated_640.oskelt", "intra1080.hevc", "lowdelay640.hevc"}

def put(target, name, data):
    path = os.path.join(work, target, name)
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(data)

image_controls = [
    b"\x01\x40\x30\x03\x00\x00\x00\x00",  # image size, RGBA first
    b"\x06\x11\x0b\x00\x01\x00\x00\x00",  # alternating sizes, queries first
    b"\x29\x02\x02\x06\x07\x00\x00\x00",  # image size, type 2 for type 1
]
codec_controls = [
    b"\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00",  # H265Dec, one unit per call
    b"\x06\x80\x00\x80\x00\x03\x02\x00\x00\x00\x00\x01",  # sized, FrameRecord, units grouped
    b"\x01\x00\x00\x00\x00\x02\x03\x00\x00\x00\x00\x00",  # CH265Dec, whole stream
    b"\x89\x00\x00\x00\x00\x01\x04\x00\x00\x00\x08\x03",  # CH265Dec, random cuts and controls
]
for path in sorted(glob.glob(os.path.join(fx, "images", "*.oskelt"))):
    name = os.path.basename(path)
    if name in big:
        continue
    data = open(path, "rb").read()
    put("header", name, data)
    for i, c in enumerate(image_controls):
        put("image", "%s.%d" % (name, i), c + data)
for path in sorted(glob.glob(os.path.join(fx, "regressions", "*.oskelt"))):
    name = os.path.basename(path)
    data = open(path, "rb").read()
    put("header", name, data)
    for i, c in enumerate(image_controls):
        put("image", "%s.%d" % (name, i), c + data)
for path in sorted(glob.glob(os.path.join(fx, "regressions", "*.hevc"))):
    name = os.path.basename(path)
    data = open(path, "rb").read()
    for i, c in enumerate(codec_controls):
        put("codec", "%s.%d" % (name, i), c + data)
for path in sorted(glob.glob(os.path.join(fx, "streams", "*.hevc")) +
                   glob.glob(os.path.join(fx, "images", "*.hevc"))):
    name = os.path.basename(path)
    if name in big:
        continue
    data = open(path, "rb").read()
    for i, c in enumerate(codec_controls):
        put("codec", "%s.%d" % (name, i), c + data)
PY
echo "corpora in $work: header $(ls "$work"/header | wc -l), image $(ls "$work"/image | wc -l), codec $(ls "$work"/codec | wc -l) files"
