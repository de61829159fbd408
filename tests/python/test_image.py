"""The oskelt.Image object: sources, queries, order of frames, errors."""
import io
import logging
import os
import pathlib
import subprocess

import numpy
import pytest

import oskelt
from reference import FIXTURE_DIR, REGRESSION_DIR, reference_frames

EXTENSIONS = f"{FIXTURE_DIR}/images/extensions.oskelt"
ANIMATED = f"{FIXTURE_DIR}/images/animated.oskelt"
GARBAGE = f"{REGRESSION_DIR}/handmade_garbage_payload.oskelt"  # frame 0 does not decode


def test_opens_paths_bytes_and_file_objects():
    data = pathlib.Path(ANIMATED).read_bytes()
    expected = reference_frames(ANIMATED, "RGB")[1]
    for source in (ANIMATED, pathlib.Path(ANIMATED), data, bytearray(data),
                   io.BytesIO(data), open(ANIMATED, "rb")):
        with oskelt.open(source) as image:
            assert numpy.array_equal(image.decode(1, "RGB").reshape(-1), expected)


def test_extension_blocks_and_colour_map():
    # Contents as the fixture README lists them.
    with oskelt.open(EXTENSIONS) as image:
        assert image.extension(0x0001) == b"first"
        assert image.extension(0x0015) == b"\x01\x02\x03"
        assert image.extension(0x7777) == bytes((7 * i + 1) % 256 for i in range(200))
        assert image.extension(0x0002) == b"last"
        assert image.extension(0x0BAD) is None
        assert image.color_map.tolist() == [[0x10, 0x20, 0x30], [0xF0, 0xE0, 0xD0]]
        assert image.delays == [10, 20, 30]


def test_frames_in_any_order_match_frames_in_order():
    expected = reference_frames(ANIMATED, "RGBA")
    with oskelt.open(ANIMATED) as image:
        for index in (2, 0, 1, 1, 2, 0):
            assert numpy.array_equal(image.decode(index).reshape(-1), expected[index])


@pytest.mark.parametrize("frame", [3, -1])
def test_frames_outside_the_image_are_refused(frame):
    with oskelt.open(ANIMATED) as image:
        with pytest.raises(oskelt.InvalidRequestError) as caught:
            image.decode(frame)
        with pytest.raises(oskelt.InvalidRequestError):
            image.delay(frame)
    assert caught.value.status_name == "STATUS_INVALID_REQUEST"
    assert str(caught.value) == f"frame {frame} does not exist (the image has 3 frames)"


def test_status_names_reach_the_exception():
    data = pathlib.Path(ANIMATED).read_bytes()
    with pytest.raises(oskelt.BadFormatError) as caught:
        oskelt.open(b"NOTOSK" + data[6:])
    assert caught.value.status == 3 and caught.value.status_name == "STATUS_BAD_FORMAT"
    with pytest.raises(oskelt.TruncatedError):
        oskelt.open(data[:12])
    # Header complete, last frame cut short.
    with oskelt.open(data[:-10]) as image:
        image.decode(0)
        assert image.delay(1) == 20
        with pytest.raises(oskelt.TruncatedError):
            image.delay(2)
        with pytest.raises(oskelt.TruncatedError):
            image.decode(2)
    assert issubclass(oskelt.TruncatedError, oskelt.OskeltError)


def test_a_file_without_a_header_block_is_an_unreadable_file():
    # The magic and one extension block that runs to the end: the walk finds
    # no header. Pillow's callers catch OSError for every unreadable file.
    data = b"OSKELT" + (0x4558).to_bytes(2, "little") + (40).to_bytes(2, "little") + bytes(36)
    with pytest.raises(OSError) as caught:
        oskelt.open(data)
    assert isinstance(caught.value, oskelt.NoHeaderError)
    assert not isinstance(caught.value, ValueError)
    assert caught.value.status_name == "STATUS_INVALID_REQUEST"


def test_bad_arguments_are_python_errors():
    with oskelt.open(ANIMATED) as image:
        with pytest.raises(ValueError):
            image.decode(mode="YUV444")
        with pytest.raises(oskelt.InvalidRequestError):
            image.decode(size=(0, 10))
    with pytest.raises(ValueError):
        image.decode()  # closed
    with pytest.raises(TypeError):
        oskelt.open(12)


def _library_text(status):
    """The library's own words for a status, asked without the package."""
    import ctypes
    lib = ctypes.CDLL(oskelt.library_path)
    lib.oskeltStatusText.restype = ctypes.c_char_p
    lib.oskeltStatusName.restype = ctypes.c_char_p
    return lib.oskeltStatusText(status).decode(), lib.oskeltStatusName(status).decode()


def _damaged(offset):
    data = bytearray(pathlib.Path(ANIMATED).read_bytes())
    data[offset] ^= 0xFF
    return bytes(data)


def _widthless():
    """The animation with a header width of 0 (bytes 14 to 16)."""
    data = bytearray(pathlib.Path(ANIMATED).read_bytes())
    data[14:17] = bytes(3)
    return bytes(data)


# A failure, how the package meets it, and what failed; the rest of the
# message is the library's sentence for the status and its name.
FAILURES = {
    "bad_signature": (lambda: _damaged(11), 0, 3, "header refused"),
    "bad_version": (lambda: _damaged(20), 0, 4, "header refused"),
    "cut_header": (lambda: pathlib.Path(ANIMATED).read_bytes()[:12], 0, 7, "header refused"),
    "cut_frame": (lambda: pathlib.Path(ANIMATED).read_bytes()[:-10], 2, 7,
                  "frame 2 could not be decoded"),
    "garbage_payload": (lambda: pathlib.Path(GARBAGE).read_bytes(), 0, 5,
                        "frame 0 could not be decoded"),
}


def _fail(make_data, frame, size=None):
    with pytest.raises(oskelt.OskeltError) as caught:
        with oskelt.open(make_data()) as image:
            image.decode(frame, size=size)
    return caught.value


@pytest.mark.parametrize("name", FAILURES)
def test_failure_messages_are_the_librarys(name):
    make_data, frame, status, what = FAILURES[name]
    error = _fail(make_data, frame)
    text, status_name = _library_text(status)
    assert (error.status, error.status_name) == (status, status_name)
    assert str(error) == f"{what}: {text} ({status_name})"


@pytest.mark.skipif(not os.environ.get("OSKELT_TOOL"), reason="built without the tool")
@pytest.mark.parametrize("name", [*FAILURES, "no_header", "frame_past_the_end", "side_too_long",
                                  "no_pixels"])
def test_the_tool_words_each_failure_alike(name, tmp_path):
    make_data, frame, size = {
        **{key: (make_data, frame, None) for key, (make_data, frame, *_) in FAILURES.items()},
        "no_header": (lambda: _damaged(6), 0, None),
        "frame_past_the_end": (lambda: pathlib.Path(ANIMATED).read_bytes(), 3, None),
        "side_too_long": (lambda: pathlib.Path(ANIMATED).read_bytes(), 0, (70000, 10)),
        "no_pixels": (_widthless, 0, None),
    }[name]
    error = _fail(make_data, frame, size)
    path = tmp_path / "in.oskelt"
    path.write_bytes(make_data())
    size_option = ["--size", f"{size[0]}x{size[1]}"] if size else []
    run = subprocess.run([os.environ["OSKELT_TOOL"], "decode", str(path), "--frame", str(frame),
                          *size_option, "-o", str(tmp_path / "out.png")],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    assert run.returncode == 1
    # The tool names the file where the file is at fault.
    assert run.stderr.splitlines()[-1] in (f"oskelt: {path}: {error}", f"oskelt: {error}")


def test_library_lines_go_to_the_logger_not_the_streams(capfd, caplog):
    caplog.set_level(logging.DEBUG, logger="oskelt")
    with oskelt.open(GARBAGE) as image:
        with pytest.raises(oskelt.DecodeFailedError):
            image.decode(0)
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    lines = [record.getMessage() for record in caplog.records if record.name == "oskelt"]
    assert lines == ["Error while decoding frame ", "decode error"]


def test_unreadable_files_are_os_errors_and_bad_requests_value_errors():
    # Pillow reports every file it cannot read as an OSError; a request the
    # image cannot serve is the caller's ValueError, not an OSError.
    data = pathlib.Path(ANIMATED).read_bytes()
    for source, error in ((b"NOTOSK" + data[6:], oskelt.BadFormatError),
                          (data[:12], oskelt.TruncatedError)):
        with pytest.raises(OSError) as caught:
            oskelt.open(source)
        assert type(caught.value) is error
    with oskelt.open(data[:-10]) as image:
        with pytest.raises(OSError):
            image.decode(2)
        with pytest.raises(ValueError) as caught:
            image.decode(7)
        assert not isinstance(caught.value, OSError)


@pytest.mark.parametrize("call", [
    lambda image: image.decode(2**32 + 1),
    lambda image: image.decode(-2**32 + 1),
    lambda image: image.delay(2**32 + 1),
    lambda image: image.decode(0, size=(2**32 + 8, 2**32 + 8)),
    lambda image: image.extension(2**32 + 0x0001),
    lambda image: image.extension(0x10000),
    lambda image: image.extension(-1),
], ids=["frame", "negative_frame", "delay", "size", "tag", "tag_past_16_bits", "negative_tag"])
def test_numbers_that_do_not_fit_the_c_interface_are_refused(call):
    # Cut to 32 bits they would name frame 1, an 8x8 size, tag 0x0001.
    with oskelt.open(EXTENSIONS) as image:
        with pytest.raises(oskelt.InvalidRequestError):
            call(image)


def test_frames_present_counts_the_whole_frames_of_a_cut_file():
    data = pathlib.Path(ANIMATED).read_bytes()
    with oskelt.open(data) as image:
        assert image.frames_present() == image.n_frames == 3
    with oskelt.open(data[:-10]) as image:
        assert image.frames_present() == 2
        # Counting decodes nothing and leaves decoding as it was.
        assert numpy.array_equal(image.decode(1, "RGB").reshape(-1),
                                 reference_frames(ANIMATED, "RGB")[1])


def test_decodes_above_the_pixel_limit_are_refused_before_allocating(monkeypatch):
    from oskelt import limits
    assert limits.DEFAULT_MAX_PIXELS == 16384 * 16384
    with oskelt.open(ANIMATED) as image:
        width, height = image.size
        monkeypatch.setattr(limits, "MAX_PIXELS", width * height)
        image.decode(0)
        monkeypatch.setattr(limits, "MAX_PIXELS", width * height - 1)
        with pytest.raises(oskelt.InvalidRequestError) as caught:
            image.decode(0)
        assert "MAX_PIXELS" in str(caught.value)
        monkeypatch.setattr(limits, "MAX_PIXELS", None)
        image.decode(0)
        # The default refuses a size that would take gigabytes.
        monkeypatch.setattr(limits, "MAX_PIXELS", limits.DEFAULT_MAX_PIXELS)
        with pytest.raises(oskelt.InvalidRequestError):
            image.decode(0, size=(20000, 20000))


def test_the_environment_sets_the_pixel_limit():
    import subprocess
    import sys
    code = "from oskelt import limits; print(limits.MAX_PIXELS)"
    for text, expected in (("1000", "1000"), ("0", "0"), ("junk", str(16384 * 16384))):
        run = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True,
                             env={**os.environ, "OSKELT_MAX_PIXELS": text}, check=True)
        assert run.stdout.strip() == expected
