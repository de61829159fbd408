#!/usr/bin/env python3
"""Writes the small hand-made seeds in fuzz/seeds/: files that reach the
corners of the container (blocks ahead of the header, zero-length and
overlong blocks, animated headers with colour maps, alpha pairs) which the
encoded fixtures don't. The corpus script adds the fixtures themselves."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def header(flags, width, height, version=1, frames=0, colours=0, cmap=True):
    b = b"\x15\x00" + bytes([flags, 0, 0]) + b"\xA5\x80\x46"
    b += struct.pack("<I", width)[:3] + struct.pack("<I", height)[:3] + bytes([version])
    if flags & 0x40:
        b += struct.pack("<HH", frames, colours)
        if cmap:
            b += bytes((0x30 + i) & 0xFF for i in range(3 * colours))
    return b


def frame(payload, animated=False, delay=0, h=None, tag=0xFFE0):
    h = h if h is not None else (9 if animated else 7)
    b = struct.pack("<HBI", tag, h, len(payload))
    if animated:
        b += struct.pack("<H", delay)
    b = b.ljust(h, b"\0")
    return b + payload


def ext(tag, data):
    return struct.pack("<HH", tag, len(data)) + data


# A tiny "coded picture": start codes and NAL headers with junk, enough to
# reach the unit splitter and the engine's header readers.
nal = b"\x00\x00\x00\x01\x40\x01\x0c\x01" + b"\x00\x00\x01\x42\x01\x01" + b"\x00\x00\x01\x26\x01\xaf"
M = b"OSKELT"
files = {
    "still": M + header(0x01, 64, 64) + frame(nal),
    "still_bound3": M + header(0x03, 64, 64) + frame(nal) + frame(nal) + frame(nal),
    "still_alpha": M + header(0x21, 64, 64) + frame(nal) + frame(nal, tag=0x0015),
    "animated": M + header(0x41, 80, 64, frames=3, colours=2)
    + frame(nal, True, 10) + ext(0x0100, b"hello") + frame(nal, True, 20) + frame(nal, True, 30),
    "animated_alpha": M + header(0x61, 80, 64, frames=2, colours=1)
    + frame(nal, True, 5) + frame(nal) + frame(nal, True, 6) + frame(nal),
    "ext_ahead": M + ext(0x0001, b"\0" * 6) + header(0x01, 33, 17) + frame(nal),
    "frame_ahead": M + frame(b"\1\2\3") + header(0x11, 2, 2) + frame(nal),
    "zero_advance": M + header(0x01, 8, 8) + struct.pack("<HBI", 0xFFE0, 0, 0),
    "huge_payload": M + header(0x01, 8, 8) + struct.pack("<HBI", 0xFFE0, 7, 0xFFFFFFFF),
    "ext_zero": M + header(0x41, 8, 8, frames=2, colours=0) + frame(nal, True, 1)
    + ext(0x0200, b"") + frame(nal, True, 2),
    "huge_size": M + header(0x01, 0xFFFFFF, 0xFFFFFF) + frame(nal),
    "cmap_past_end": M + header(0x41, 8, 8, frames=1, colours=300, cmap=False) + b"\0" * 8,
    "bad_version": M + header(0x01, 8, 8, version=2) + frame(nal),
}

prefixes = {
    "header": b"",
    "image": b"\x05\x20\x20\x03\x01\x00\x00\x00",
}
for target, prefix in prefixes.items():
    out = os.path.join(here, "seeds", target)
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(prefix + data)

codec = os.path.join(here, "seeds", "codec")
os.makedirs(codec, exist_ok=True)
for name, ctl in {
    "h265_units": b"\x82\x40\x00\x30\x00\x00\x01\x00\x00\x00\x04\x00",
    "ch265_whole": b"\x05\x00\x00\x00\x00\x02\x02\x00\x00\x00\x04\x00",
    "h265_bytes": b"\x9e\x10\x00\x10\x00\x01\x03\x00\x00\x00\x00\x01",
}.items():
    with open(os.path.join(codec, name + ".bin"), "wb") as f:
        f.write(ctl + nal * 3)
