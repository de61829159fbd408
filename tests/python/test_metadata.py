"""EXIF, ICC profiles and XMP through the oskelt tool and the Pillow plugin,
written and read back by Pillow (which parses EXIF itself, without libexif)."""
import json
import os
import struct
import subprocess

import pytest
from PIL import Image, ImageCms, PngImagePlugin
from PIL.TiffImagePlugin import IFDRational

import oskelt.pillow  # registers the plugin

TOOL = os.environ.get("OSKELT_TOOL")
pytestmark = pytest.mark.skipif(not TOOL, reason="the oskelt tool is not built")

MAKE = "OskeltCam"
TAKEN = "2026:12:24 18:30:00"  # DateTimeOriginal, in the EXIF directory
EXPOSURE = IFDRational(1, 250)
LATITUDE_REF = "N"  # in the GPS directory
XMP = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/>oskelt</x:xmpmeta>"


def _run(*arguments):
    run = subprocess.run([TOOL, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return run.stdout


# Made once: a profile carries the time it was made.
ICC = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def _exif(orientation=None):
    """EXIF with a tag in each of its three directories (first, EXIF, GPS)."""
    exif = Image.Exif()
    exif[0x010F] = MAKE
    if orientation is not None:
        exif[0x0112] = orientation
    exif[0x8769] = {0x9003: TAKEN, 0x829A: EXPOSURE, 0x8827: 400}
    exif[0x8825] = {0x0000: b"\x02\x02\x00\x00", 0x0001: LATITUDE_REF}
    return exif.tobytes()


def _assert_exif(image):
    exif = image.getexif()
    assert exif.get(0x010F) == MAKE
    details = exif.get_ifd(0x8769)
    assert details.get(0x9003) == TAKEN and details.get(0x8827) == 400
    # TIFF keeps rationals as libtiff writes them: from a float.
    assert float(details.get(0x829A)) == pytest.approx(float(EXPOSURE), rel=1e-6)
    assert exif.get_ifd(0x8825).get(0x0001) == LATITUDE_REF


def _source(folder, kind):
    """A picture with EXIF and an ICC profile (and XMP where Pillow 9.4 can
    write it: PNG's iTXt)."""
    image = Image.new("RGB", (64, 48), (200, 80, 40))
    path = folder / f"source.{kind}"
    if kind == "png":
        info = PngImagePlugin.PngInfo()
        info.add_itxt("XML:com.adobe.xmp", XMP.decode())
        image.save(path, exif=_exif(), icc_profile=ICC, pnginfo=info)
    else:
        image.save(path, exif=_exif(), icc_profile=ICC, quality=95)
    return path


def _xmp_of(path):
    with Image.open(path) as image:
        if image.format == "PNG":
            return image.info.get("XML:com.adobe.xmp", "").encode()
        if image.format == "JPEG":
            prefix = b"http://ns.adobe.com/xap/1.0/\x00"
            return next((data[len(prefix):] for marker, data in image.applist
                         if marker == "APP1" and data.startswith(prefix)), b"")
        if image.format == "TIFF":
            return bytes(image.tag_v2.get(700, b""))
        return image.info.get("xmp", b"")


def _held(path):
    """Which of EXIF, ICC profile and XMP the file at `path` carries, read by
    Pillow's own parsers (PNG and APNG chunks, JPEG segments, TIFF tags, WebP
    and GIF blocks)."""
    with Image.open(path) as image:
        held = set()
        if image.getexif().get(0x010F) == MAKE:
            _assert_exif(image)
            held.add("exif")
        if image.info.get("icc_profile"):
            assert image.info["icc_profile"] == ICC
            held.add("icc")
    xmp = _xmp_of(path)
    if xmp:
        assert xmp == XMP
        held.add("xmp")
    return held


ALL = {"exif", "icc", "xmp"}


@pytest.mark.parametrize("kind", ["jpg", "png"])
def test_encode_keeps_and_info_names_the_metadata(tmp_path, kind):
    source = _source(tmp_path, kind)
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    listing = json.loads(_run("info", str(tmp_path / "x.oskelt"), "--json"))
    names = {block.get("name") for block in listing["extensions"]}
    expected = {"EXIF", "ICC profile"} | ({"XMP"} if kind == "png" else set())
    assert names == expected
    with Image.open(tmp_path / "x.oskelt") as image:
        assert image.getexif()[0x010F] == MAKE
        assert image.info["icc_profile"] == ICC
        if kind == "png":
            assert image.info["xmp"] == XMP


# A still decoded to each format; a one-frame GIF holds none of them (GIF
# has no EXIF, and FFmpeg writes no ICC or XMP application extension).
STILL_OUTPUTS = [("png", ALL), ("jpg", ALL), ("webp", ALL), ("tiff", ALL), ("apng", ALL),
                 ("gif", set())]


@pytest.mark.parametrize("output, holds", STILL_OUTPUTS, ids=[o for o, _ in STILL_OUTPUTS])
def test_decode_writes_the_metadata_back(tmp_path, output, holds):
    source = _source(tmp_path, "png")
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    target = tmp_path / f"back.{output}"
    _run("decode", str(tmp_path / "x.oskelt"), "-o", str(target), "--quiet")
    assert _held(target) == holds


def _animated_source(folder):
    """Three frames of different colours as APNG, with all three kinds."""
    frames = [Image.new("RGB", (64, 48), colour)
              for colour in [(200, 40, 40), (40, 200, 40), (40, 40, 200)]]
    info = PngImagePlugin.PngInfo()
    info.add_itxt("XML:com.adobe.xmp", XMP.decode())
    path = folder / "source.png"
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=100,
                   exif=_exif(), icc_profile=ICC, pnginfo=info)
    return path, [frame.getpixel((32, 24)) for frame in frames]


ANIMATION_OUTPUTS = [("apng", ALL), ("webp", ALL), ("gif", set())]


@pytest.mark.parametrize("output, holds", ANIMATION_OUTPUTS,
                         ids=[o for o, _ in ANIMATION_OUTPUTS])
def test_animation_export_writes_the_metadata_back(tmp_path, output, holds):
    source, colours = _animated_source(tmp_path)
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    target = tmp_path / f"back.{output}"
    _run("decode", str(tmp_path / "x.oskelt"), "--all", "-o", str(target), "--quiet")
    assert _held(target) == holds
    # The metadata in the header leaves every frame readable.
    with Image.open(target) as image:
        assert image.n_frames == len(colours)
        for index, colour in enumerate(colours):
            image.seek(index)
            shown = image.convert("RGB").getpixel((32, 24))
            assert max(abs(a - b) for a, b in zip(shown, colour)) < 24, (index, shown)
    if output == "apng":
        # FFmpeg's reader, which takes the header chunks apart itself.
        counted = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                  "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                  "csv=p=0", str(target)], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=60)
        assert counted.returncode == 0 and counted.stderr == "", counted.stderr
        assert int(counted.stdout) == len(colours)


@pytest.mark.parametrize("animated", [False, True], ids=["still", "animation"])
@pytest.mark.parametrize("fmt", ["png", "webp"])
def test_batch_writes_the_metadata_back(tmp_path, fmt, animated):
    from oskelt import batch

    source = _animated_source(tmp_path)[0] if animated else _source(tmp_path, "png")
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    target = tmp_path / f"back.{fmt}"
    assert batch.convert_one(str(tmp_path / "x.oskelt"), str(target), None, fmt) is None
    assert _held(target) == ALL
    with Image.open(target) as image:
        assert image.n_frames == (3 if animated else 1)


@pytest.mark.parametrize("output", ["png", "jpg", "webp", "tiff", "apng"])
def test_decode_strip_leaves_the_metadata_out(tmp_path, output):
    source = _source(tmp_path, "png")
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    target = tmp_path / f"stripped.{output}"
    _run("decode", str(tmp_path / "x.oskelt"), "--strip", "-o", str(target), "--quiet")
    assert _held(target) == set()


def test_animation_export_strip_leaves_the_metadata_out(tmp_path):
    source, _ = _animated_source(tmp_path)
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    for output in ["apng", "webp"]:
        target = tmp_path / f"stripped.{output}"
        _run("decode", str(tmp_path / "x.oskelt"), "--all", "--strip", "-o", str(target),
             "--quiet")
        assert _held(target) == set()


# FFmpeg turns a JPEG upright as its EXIF orientation says; the EXIF kept
# must then say "as stored" (1), or viewers turn the picture a second time.
# Without turning, the orientation stays true to the stored pixels.
@pytest.mark.parametrize("autorotate, size, orientation", [(True, (48, 64), 1),
                                                           (False, (64, 48), 6)],
                         ids=["turned", "as-stored"])
@pytest.mark.parametrize("output", ["png", "jpg", "tiff"])
def test_exif_orientation_matches_the_stored_pictures(tmp_path, autorotate, size, orientation,
                                                      output):
    source = tmp_path / "turned.jpg"
    Image.new("RGB", (64, 48), (200, 80, 40)).save(source, exif=_exif(orientation=6))
    options = [] if autorotate else ["--no-autorotate"]
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), *options, "--quiet")
    target = tmp_path / f"back.{output}"
    _run("decode", str(tmp_path / "x.oskelt"), "-o", str(target), "--quiet")
    with Image.open(target) as image:
        assert image.size == size
        assert image.getexif().get(0x0112) == orientation
        _assert_exif(image)


def test_tiff_output_without_the_exif_libtiff_cannot_read(tmp_path):
    bad = tmp_path / "bad.exif"
    bad.write_bytes(b"MM\x00\x2a\x00\x00\xff\xf0" + bytes(24))  # directory past the end
    source = _source(tmp_path, "png")
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--ext", f"0x4558={bad}",
         "--strip", "--quiet")
    run = subprocess.run([TOOL, "decode", str(tmp_path / "x.oskelt"), "-o",
                          str(tmp_path / "back.tiff"), "--quiet"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "EXIF is left out" in run.stderr
    with Image.open(tmp_path / "back.tiff") as image:
        image.load()
        assert image.size == (64, 48) and 0x8769 not in image.getexif()


def test_strip_leaves_the_metadata_out(tmp_path):
    source = _source(tmp_path, "jpg")
    _run("encode", str(source), "-o", str(tmp_path / "stripped.oskelt"), "--strip", "--quiet")
    with Image.open(tmp_path / "stripped.oskelt") as image:
        assert not {"exif", "icc_profile", "xmp"} & set(image.info)
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    _run("decode", str(tmp_path / "x.oskelt"), "--strip", "-o", str(tmp_path / "s.jpg"),
         "--quiet")
    with Image.open(tmp_path / "s.jpg") as image:
        assert "icc_profile" not in image.info and 0x010F not in image.getexif()


def test_reencoding_an_oskelt_file_keeps_its_metadata(tmp_path):
    source = _source(tmp_path, "png")
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    _run("encode", str(tmp_path / "x.oskelt"), "-o", str(tmp_path / "y.oskelt"), "--quiet")
    with Image.open(tmp_path / "y.oskelt") as image:
        assert image.getexif()[0x010F] == MAKE
        assert image.info["icc_profile"] == ICC and image.info["xmp"] == XMP


def _little_endian_exif(first, details):
    """EXIF of two directories, each a list of (tag, type, value bytes): the
    first (with the EXIF directory's pointer added) and the EXIF one."""
    def directory(entries, at):
        table, data = struct.pack("<H", len(entries)), b""
        beyond = at + 2 + 12 * len(entries) + 4
        for tag, kind, value in entries:
            count = len(value) if kind in (2, 7) else 1
            if len(value) <= 4:
                table += struct.pack("<HHI", tag, kind, count) + value.ljust(4, b"\0")
            else:
                table += struct.pack("<HHII", tag, kind, count, beyond + len(data))
                data += value + b"\0" * (len(value) % 2)
        return table + struct.pack("<I", 0) + data
    size = len(directory(first + [(0x8769, 4, bytes(4))], 8))
    head = directory(first + [(0x8769, 4, struct.pack("<I", 8 + size))], 8)
    return b"II*\0" + struct.pack("<I", 8) + head + directory(details, 8 + size)


def test_tiff_output_leaves_out_an_exif_value_of_the_wrong_type(tmp_path):
    # ExposureTime as text: libtiff refuses it; the other tags still come.
    exif = tmp_path / "wrong.exif"
    exif.write_bytes(_little_endian_exif([(0x010F, 2, MAKE.encode() + b"\0")],
                                         [(0x829A, 2, b"abc\0"),
                                          (0x9003, 2, TAKEN.encode() + b"\0")]))
    source = _source(tmp_path, "png")
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--ext", f"0x4558={exif}",
         "--strip", "--quiet")
    _run("decode", str(tmp_path / "x.oskelt"), "-o", str(tmp_path / "back.tiff"), "--quiet")
    with Image.open(tmp_path / "back.tiff") as image:
        kept = image.getexif()
        assert kept.get(0x010F) == MAKE
        assert dict(kept.get_ifd(0x8769)) == {0x9003: TAKEN}
