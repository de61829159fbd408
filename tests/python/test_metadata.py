"""EXIF, ICC profiles and XMP through the oskelt tool and the Pillow plugin,
written and read back by Pillow (which parses EXIF itself, without libexif)."""
import json
import os
import subprocess

import pytest
from PIL import Image, ImageCms, PngImagePlugin

import oskelt.pillow  # registers the plugin

TOOL = os.environ.get("OSKELT_TOOL")
pytestmark = pytest.mark.skipif(not TOOL, reason="the oskelt tool is not built")

MAKE = "OskeltCam"
XMP = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/>oskelt</x:xmpmeta>"


def _run(*arguments):
    run = subprocess.run([TOOL, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return run.stdout


# Made once: a profile carries the time it was made.
ICC = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def _exif():
    exif = Image.Exif()
    exif[0x010F] = MAKE
    return exif.tobytes()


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


@pytest.mark.parametrize("output, holds_exif", [("png", True), ("jpg", True), ("webp", True),
                                                ("tiff", False)])
def test_decode_writes_the_metadata_back(tmp_path, output, holds_exif):
    source = _source(tmp_path, "png")
    _run("encode", str(source), "-o", str(tmp_path / "x.oskelt"), "--quiet")
    target = tmp_path / f"back.{output}"
    _run("decode", str(tmp_path / "x.oskelt"), "-o", str(target), "--quiet")
    with Image.open(target) as image:
        assert image.info.get("icc_profile") == ICC
        assert (image.getexif().get(0x010F) == MAKE) == holds_exif
    assert _xmp_of(target) == XMP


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
