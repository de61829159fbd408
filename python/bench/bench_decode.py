"""Decode times from Python against the C interface, in one run.

    OSKELT_LIBRARY=out/build-release/libOskeltDec.so PYTHONPATH=python \
        /usr/bin/python3 python/bench/bench_decode.py [ROUNDS]

1. The 1920x1080 still to RGB: the C interface called directly (parse,
   create, decode into a ready buffer, destroy; through ctypes, which adds
   microseconds), oskelt.Image.decode, and Pillow's Image.open + load()
   through the plugin.
2. thumbnail((256, 256)) of a 4000x3000 still through the plugin (draft:
   the library decodes straight to 512x384) against a full-size decode
   followed by Pillow's thumbnail of that.
3. 16 decodes of the 1080p still on one thread and on a pool of 8 threads
   (the GIL is released while the library decodes).
"""
import concurrent.futures
import ctypes
import io
import os
import sys

from PIL import Image

import oskelt
import oskelt.pillow  # noqa: F401 - registers the plugin
from oskelt import _native
from timing import measure, report

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STILL_1080 = os.path.join(ROOT, "tests", "fixtures", "images", "still_1080.oskelt")
STILL_4000 = os.path.join(ROOT, "tests", "python", "fixtures", "still_4000x3000.oskelt")


def c_interface(data, fmt):
    lib = _native.lib
    info = _native.ImageInfo()
    lib.oskeltParseHeader(data, len(data), ctypes.byref(info))
    buffer = ctypes.create_string_buffer(info.width * info.height * 3)

    def run():
        decoder = lib.oskeltDecCreate(info)
        out = _native.OutputImage(ctypes.cast(buffer, ctypes.c_void_p), 0, info.width,
                                  info.height, fmt, 0)
        assert lib.oskeltDecodeImage(decoder, data, len(data), 0, ctypes.byref(out)) == 0
        lib.oskeltDecDestroy(decoder)
    return run


def pillow_load(data):
    def run():
        with Image.open(io.BytesIO(data)) as im:
            im.load()
    return run


def oskelt_decode(data):
    def run():
        with oskelt.open(data) as image:
            image.decode(mode="RGB")
    return run


def pillow_thumbnail(data, draft):
    def run():
        if draft:
            with Image.open(io.BytesIO(data)) as im:
                im.thumbnail((256, 256))
        else:
            with oskelt.open(data) as image:
                full = Image.fromarray(image.decode(mode="RGB"), "RGB")
            full.thumbnail((256, 256))
    return run


def threaded(data, threads, count=16):
    decode = oskelt_decode(data)

    def run():
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda _: decode(), range(count)))
    return run


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    data = open(STILL_1080, "rb").read()
    print(f"1920x1080 still to RGB, {rounds} rounds")
    report(measure({"C interface (RGB24)": c_interface(data, 1),
                    "oskelt.Image.decode(mode='RGB')": oskelt_decode(data),
                    "Pillow Image.open + load() (RGB)": pillow_load(data)}, rounds),
           "C interface (RGB24)")
    large = open(STILL_4000, "rb").read()
    print(f"\n4000x3000 still, thumbnail((256, 256)), {max(3, rounds // 3)} rounds")
    report(measure({"full decode + Pillow thumbnail": pillow_thumbnail(large, False),
                    "Pillow thumbnail through draft()": pillow_thumbnail(large, True)},
                   max(3, rounds // 3)),
           "full decode + Pillow thumbnail")
    print(f"\n16 decodes of the 1920x1080 still to RGB, {max(3, rounds // 6)} rounds")
    report(measure({"1 thread": threaded(data, 1), "8 threads": threaded(data, 8)},
                   max(3, rounds // 6)), "1 thread")


if __name__ == "__main__":
    main()
