#!/usr/bin/python3
"""Writes hostile Oskelt files, made from the committed fixtures, into OUTDIR
together with cases.tsv: one decode request per line and the status it must
give. Every file is valid in shape (its blocks and units parse) and hostile
in content: rewritten sequence parameter sets, floods of units, frames of
parameter sets only, several pictures in one frame block, requests no
converter can serve.

    make_hostile_files.py OUTDIR

cases.tsv columns: file, frame, format, width, height, repeat, statuses
(comma-separated: any of them passes), bound (planar 4:2:0 bytes of the
smaller of the header's and the SPS's picture: the memory script's unit).
repeat > 1 decodes frames 0..frame that many times over on one decoder.
"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(os.path.dirname(here), "fixtures")
sys.path.insert(0, fixtures)
from oskelt_blocks import MAGIC, frame, header, payloads, read  # noqa: E402

OK, UNSUPPORTED, FAILED = 0, 4, 5
I420, RGBA, NONE = 0, 3, 5


# --- Annex B units -----------------------------------------------------------

def units(stream):
    """NAL units of a byte stream, without start codes."""
    out, i, starts = [], 0, []
    while True:
        j = stream.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        unit = stream[s:e]
        while k + 1 < len(starts) and unit.endswith(b"\x00"):
            unit = unit[:-1]
        out.append(unit)
    return out


def join(us):
    return b"".join(b"\x00\x00\x00\x01" + u for u in us)


def nal_type(unit):
    return (unit[0] >> 1) & 0x3F


def to_rbsp(payload):
    out, zeros = bytearray(), 0
    for b in payload:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def from_rbsp(rbsp):
    out, zeros = bytearray(), 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


class Bits:
    def __init__(self, data):
        self.s = "".join("{:08b}".format(b) for b in data)
        self.p = 0

    def u(self, n):
        v = int(self.s[self.p:self.p + n], 2) if n else 0
        self.p += n
        return v

    def ue(self):
        z = 0
        while self.s[self.p] == "0":
            z += 1
            self.p += 1
        self.p += 1
        return (1 << z) - 1 + self.u(z)

    def rest(self):
        return self.s[self.p:]


def bits_u(v, n):
    return "{:0{}b}".format(v, n) if n else ""


def bits_ue(v):
    code = v + 1
    n = code.bit_length()
    return "0" * (n - 1) + bits_u(code, n)


def to_bytes(bitstring):
    assert len(bitstring) % 8 == 0
    return bytes(int(bitstring[i:i + 8], 2) for i in range(0, len(bitstring), 8))


def edit_sps(unit, width=None, height=None, window=None, dpb=None, reorder=None):
    """The SPS with the given fields rewritten; window is (l, r, t, b) in
    chroma samples, dpb and reorder set every ordering entry."""
    r = Bits(to_rbsp(unit[2:]))
    out = bits_u(r.u(4), 4)
    max_sub = r.u(3)
    out += bits_u(max_sub, 3) + bits_u(r.u(1), 1)
    assert max_sub == 0, "fixtures have one sub-layer"
    out += bits_u(r.u(88), 88) + bits_u(r.u(8), 8)  # general profile, level
    out += bits_ue(r.ue())                           # sps id
    chroma = r.ue()
    out += bits_ue(chroma)
    w, h = r.ue(), r.ue()
    out += bits_ue(width if width is not None else w) + bits_ue(height if height is not None else h)
    old_window = [r.ue() for _ in range(4)] if r.u(1) else None
    new_window = window if window is not None else old_window
    out += "1" + "".join(bits_ue(v) for v in new_window) if new_window else "0"
    out += bits_ue(r.ue()) + bits_ue(r.ue()) + bits_ue(r.ue())  # depths, poc lsb
    present = r.u(1)
    out += bits_u(present, 1)
    d, n, l = r.ue(), r.ue(), r.ue()
    out += bits_ue(dpb if dpb is not None else d) + bits_ue(reorder if reorder is not None else n)
    out += bits_ue(l)
    rest = r.rest()
    stop = rest.rstrip("0")  # ends with the stop bit
    body = out + stop
    body += "0" * (-len(body) % 8)
    return unit[:2] + from_rbsp(to_bytes(body))


def with_layer(unit, layer):
    return bytes([(unit[0] & 0xFE) | (layer >> 5), ((layer & 0x1F) << 3) | (unit[1] & 7)]) + unit[2:]


# --- Oskelt files ------------------------------------------------------------

M = MAGIC


def still(payload, width=64, height=64):
    return M + header(0x01, width, height) + frame(payload)


def animation(payloads, width, height):
    return M + header(0x41, width, height, len(payloads)) + b"".join(
        frame(p, True, 10) for p in payloads)


def picture_bytes(w, h):
    return (w + 1) // 2 * 2 * ((h + 1) // 2 * 2) * 3 // 2


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    still_units = units(payloads("images/still.oskelt")[0])            # VPS SPS PPS IDR, 64x64
    vps, sps, pps = still_units[:3]
    slices = [u for u in still_units if nal_type(u) < 32]
    sets = [u for u in still_units if 32 <= nal_type(u) <= 34]
    animated = payloads("images/animated.oskelt")                       # 3 frames, 80x64
    alpha_pair = payloads("images/still_alpha.oskelt")                  # colour, alpha 64x64
    bframes = units(read("streams/bframes1.hevc"))                     # 128x96, reorder 1
    p64 = picture_bytes(64, 64)
    cases = []

    def case(name, data, statuses, frame=0, fmt=RGBA, size=(64, 64), repeat=1, bound=p64):
        with open(os.path.join(out, name + ".oskelt"), "wb") as f:
            f.write(data)
        cases.append((name, frame, fmt, size[0], size[1], repeat,
                      ",".join(str(s) for s in statuses), bound))

    # Valid files: what the bounds are measured against.
    case("valid_still", read("images/still.oskelt"), [OK])
    case("valid_animated_last", read("images/animated.oskelt"), [OK], frame=2, size=(80, 64),
         bound=picture_bytes(80, 64))
    case("valid_still_1080", read("images/still_1080.oskelt"), [OK], size=(1920, 1080),
         bound=picture_bytes(1920, 1080))
    # Sequence parameter sets that break the picture buffer's limits.
    for name, dpb, reorder in (("reorder_above_dpb", 3, 4), ("dpb_above_16", 16, 16),
                               ("reorder_huge", 1 << 20, 1 << 20)):
        case("sps_" + name, still(join([vps, edit_sps(sps, dpb=dpb, reorder=reorder), pps] + slices)),
             [FAILED])
    # An SPS far larger than the header (and than any decoder object), and
    # one whose window crops a huge coded picture down to the header's size.
    case("sps_larger_than_header", still(join([vps, edit_sps(sps, 16000, 16000), pps] + slices),
                                         256, 256), [FAILED], size=(256, 256),
         bound=picture_bytes(256, 256))
    case("sps_window_crops_huge_picture",
         still(join([vps, edit_sps(sps, 4096, 4096, window=(0, 2016, 0, 2016)), pps] + slices)),
         [FAILED])
    # Floods in one frame block: slice segments beyond the picture's coding
    # tree blocks, and picture after picture.
    # A tiny unit: the slice's NAL header and first bytes, first segment
    # flag cleared.
    follower = slices[0][:2] + bytes([slices[0][2] & 0x7F]) + slices[0][3:6]
    case("flood_slice_segments", still(join(sets + slices + [follower] * 300000)), [FAILED])
    case("flood_pictures", still(join(sets + slices * 1000)), [FAILED])
    case("flood_parameter_sets", still(join([vps, sps, pps] * 20000 + slices)), [FAILED])
    # Frame blocks that complete no picture.
    case("frame_of_parameter_sets", still(join(sets)), [FAILED])
    case("frame_of_end_of_sequence", still(join([b"\x48\x01"])), [FAILED])
    case("frame_of_four_bytes", still(b"\x00\x00\x00\x01"), [FAILED])
    case("frame_of_another_layer", still(join(sets + [with_layer(u, 1) for u in slices])),
         [FAILED])
    case("frame_without_layout_still_ok", read("images/still.oskelt"), [OK], fmt=NONE)
    # Parameter sets only, frame after frame, on a decoder that loops.
    ps_frames = animation([join(sets)] * 100, 64, 64)
    case("loop_parameter_set_frames", ps_frames, [FAILED], frame=99, repeat=20)
    # Two pictures in one frame block, and in one alpha block.
    case("two_pictures_in_frame", still(alpha_pair[0] + alpha_pair[1]), [FAILED])
    case("two_pictures_in_alpha_block",
         M + header(0x21, 64, 64) + frame(alpha_pair[0]) + frame(alpha_pair[1] + alpha_pair[1]),
         [FAILED])
    case("animation_frame_of_many_pictures",
         animation([animated[0], animated[1] * 300, animated[2]], 80, 64), [FAILED], frame=1,
         size=(80, 64), bound=picture_bytes(80, 64))
    # A picture held back by reordering still comes out for its own frame:
    # decoding goes on past it, and the end of the frames hands it out. The
    # decoder then holds the stream's picture buffer (4 pictures in its SPS),
    # so the bound is measured in those.
    access_units, current = [], []
    for u in bframes:
        if (nal_type(u) < 32 and len(u) > 2 and u[2] & 0x80 and any(nal_type(x) < 32 for x in current)):
            access_units.append(join(current))
            current = []
        current.append(u)
    access_units.append(join(current))
    case("reordered_first_frame", animation(access_units, 128, 96), [OK], size=(128, 96),
         bound=4 * picture_bytes(128, 96))
    # A request the converters can never serve, and one the scaler serves
    # (its STATUS_OK must then have written every byte).
    case("side_beyond_converters", still(payloads("images/still.oskelt")[0], 70000, 64),
         [UNSUPPORTED], size=(70000, 64), bound=picture_bytes(64, 64))
    case("scaled_to_a_sliver", still(payloads("images/still.oskelt")[0], 256, 256), [OK],
         size=(16384, 1), bound=picture_bytes(64, 64))

    with open(os.path.join(out, "cases.tsv"), "w") as f:
        for c in cases:
            f.write("\t".join(str(v) for v in c) + "\n")
    print("wrote %d cases to %s" % (len(cases), out))


if __name__ == "__main__":
    main()
