"""Animated PNG from Pillow images, every frame whole.

Pillow's own APNG writer crops each frame to the box where its colour
differs from the previous frame and drops frames whose colour repeats, so
changes in alpha alone are lost. Here Pillow's PNG encoder compresses each
frame and its image data is wrapped in the APNG frame chunks unchanged.
"""
import io
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunks(png):
    position = len(SIGNATURE)
    while position < len(png):
        (length,) = struct.unpack(">I", png[position:position + 4])
        kind = png[position + 4:position + 8]
        yield kind, png[position + 8:position + 8 + length]
        position += 12 + length


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


# Ancillary chunks of the first frame's PNG that the animation keeps: the
# ICC profile, EXIF and text (XMP travels in iTXt). All come before acTL and
# the image data.
KEPT_CHUNKS = (b"iCCP", b"eXIf", b"iTXt")


def write(out, frames, delays_ms, loop=0, count=None, metadata=None):
    """Writes frames (Pillow images of one size and mode) with their delays in
    milliseconds (0 to 65535) to the binary file object `out`. `frames` may
    be any iterable when `count` says how many it yields; each frame is
    compressed and written before the next is taken. `metadata` holds the
    keyword arguments of Pillow's PNG writer (exif, icc_profile, pnginfo)
    whose chunks the file keeps."""
    if count is None:
        frames = list(frames)
        count = len(frames)
    out.write(SIGNATURE)
    sequence = 0
    for index, frame in enumerate(frames):
        encoded = io.BytesIO()
        frame.save(encoded, format="PNG", **(metadata or {}) if index == 0 else {})
        chunks = list(_chunks(encoded.getvalue()))
        if index == 0:
            out.write(_chunk(b"IHDR", dict(chunks)[b"IHDR"]))
            for kind, data in chunks:
                if kind in KEPT_CHUNKS:
                    out.write(_chunk(kind, data))
            out.write(_chunk(b"acTL", struct.pack(">II", count, loop)))
        width, height = frame.size
        # Whole frame at 0,0; no disposal; the frame replaces what was there.
        out.write(_chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, width, height, 0, 0,
                                               int(delays_ms[index]), 1000, 0, 0)))
        sequence += 1
        for kind, data in chunks:
            if kind != b"IDAT":
                continue
            if index == 0:
                out.write(_chunk(b"IDAT", data))
            else:
                out.write(_chunk(b"fdAT", struct.pack(">I", sequence) + data))
                sequence += 1
    out.write(_chunk(b"IEND", b""))
