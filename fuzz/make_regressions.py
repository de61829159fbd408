#!/usr/bin/env python3
"""Writes the hand-made hostile files of tests/fixtures/regressions/
(handmade_*): files whose pictures disagree with their header, whose blocks
are degenerate, or whose announced size is absurd. Fuzzing findings are
saved next to them under their own names (see the README there)."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(here)
fx = os.path.join(repo, "tests", "fixtures")
out = os.path.join(fx, "regressions")
sys.path.insert(0, fx)
from oskelt_blocks import MAGIC, frame, header, payloads, read  # noqa: E402


M = MAGIC
# 2720x1600, larger than the 2560x1600 an unsized decoder object holds
# (made once with x265, see the README).
beyond = open(os.path.join(out, "handmade_picture_beyond_default_buffer.hevc"), "rb").read()
still = payloads("images/still.oskelt")[0]              # 64x64
odd = payloads("images/odd_still.oskelt")[0]            # 102x76 picture
still_alpha = payloads("images/still_alpha.oskelt")     # colour, alpha 64x64
files = {
    # Pictures larger than the header: the decoder object's buffer is sized
    # from the header, so a 102x76 picture can't fit one sized for 64x64.
    "picture_larger_than_header": M + header(0x01, 64, 64) + frame(odd),
    "picture_much_larger": M + header(0x01, 8, 8) + frame(odd),
    "picture_beyond_default_buffer": M + header(0x01, 64, 64) + frame(beyond),
    # Pictures smaller than the header: the copies must not read past them.
    "picture_smaller_than_header": M + header(0x01, 200, 120) + frame(still),
    "picture_smaller_alpha": M + header(0x21, 130, 70) + frame(still_alpha[0]) + frame(still_alpha[1]),
    # An alpha picture of another size than its colour picture.
    "alpha_larger_than_colour": M + header(0x21, 64, 64) + frame(still_alpha[0]) + frame(odd),
    "alpha_smaller_than_colour": M + header(0x21, 101, 75) + frame(odd) + frame(still),
    # Payloads that don't hold one picture each: the colour/alpha pairing
    # by picture count must not turn into a wrong-sized copy.
    "two_pictures_in_colour_payload": M + header(0x21, 64, 64) + frame(still_alpha[0] + still_alpha[1])
    + frame(still_alpha[1]),
    "alpha_payload_without_picture": M + header(0x61, 64, 64, frames=2) + frame(still_alpha[0], True, 1)
    + frame(still_alpha[0][:still_alpha[0].index(b"\x00\x00\x01\x42")]) + frame(still_alpha[0], True, 2)
    + frame(still_alpha[1]),
    # The picture size changes from frame to frame.
    "size_change_between_frames": M + header(0x41, 64, 64, frames=3) + frame(still, True, 1)
    + frame(odd, True, 2) + frame(still, True, 3),
    # Absurd announced sizes around a real picture.
    "huge_header_size": M + header(0x01, 0xFFFFFF, 0xFFFFFF) + frame(still),
    "huge_header_width": M + header(0x01, 0xFFFFFF, 2) + frame(still),
    "huge_header_height": M + header(0x21, 2, 0xFFFFFF) + frame(still_alpha[0]) + frame(still_alpha[1]),
    "zero_header_size": M + header(0x01, 0, 0) + frame(still),
    # Degenerate blocks.
    "frame_without_advance": M + header(0x03, 8, 8) + struct.pack("<HBI", 0xFFE0, 0, 0) + frame(still),
    "alpha_pair_without_advance": M + header(0x21, 8, 8) + struct.pack("<HBI", 0xFFE0, 0, 0)
    + struct.pack("<HBI", 0x0000, 0, 0),
    "payload_past_end": M + header(0x01, 64, 64) + struct.pack("<HBI", 0xFFE0, 7, 0xFFFFFFFF) + still,
    "header_length_past_payload": M + header(0x01, 64, 64) + struct.pack("<HBI", 0xFFE0, 250, 0) + still,
    "extension_of_length_zero": M + header(0x41, 64, 64, frames=2) + frame(still, True, 5)
    + struct.pack("<HH", 0x0100, 0) + frame(still, True, 6),
    "colour_map_past_end": M + header(0x41, 64, 64, frames=1)[:-4] + struct.pack("<HH", 1, 9000) + frame(still, True),
    "frame_count_beyond_frames": M + header(0x41, 64, 64, frames=65535) + frame(still, True, 7),
    "truncated_in_payload": (M + header(0x01, 64, 64) + frame(still))[:-100],
    "garbage_payload": M + header(0x01, 64, 64) + frame(bytes(range(256)) * 4),
}
os.makedirs(out, exist_ok=True)
for name, data in files.items():
    with open(os.path.join(out, "handmade_%s.oskelt" % name), "wb") as f:
        f.write(data)
print("wrote %d files to %s" % (len(files), out))
