"""numpy arrays from oskelt.Image.decode against the C interface's decode."""
import numpy
import pytest

import oskelt
from reference import file_id, flat, image_files, reference_frames, tool_info

FILES = image_files()
MODES = list(oskelt.MODES)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("path", FILES, ids=file_id)
def test_every_frame_matches_the_c_interface(path, mode):
    expected = reference_frames(path, mode)
    with oskelt.open(path) as image:
        frames = list(image.frames(mode))
    assert len(frames) == len(expected) == image.n_frames
    for index, (got, want) in enumerate(zip(frames, expected)):
        assert numpy.array_equal(flat(got), want), f"frame {index}"


@pytest.mark.parametrize("mode", ["RGBA", "BGR", "I420", "RGBa"])
@pytest.mark.parametrize("path", FILES, ids=file_id)
def test_scaled_decode_matches_the_c_interface(path, mode):
    size = (33, 17)
    expected = reference_frames(path, mode, size)
    with oskelt.open(path) as image:
        for index, want in enumerate(expected):
            assert numpy.array_equal(flat(image.decode(index, mode, size)), want)


@pytest.mark.parametrize("path", FILES, ids=file_id)
def test_shapes_follow_the_mode(path):
    with oskelt.open(path) as image:
        w, h = image.size
        assert image.decode(mode="RGB").shape == (h, w, 3)
        assert image.decode(mode="BGRA").shape == (h, w, 4)
        y, u, v = image.decode(mode="I420")
        ew, eh = (w + 1) // 2 * 2, (h + 1) // 2 * 2
        assert y.shape == (eh, ew) and u.shape == v.shape == (eh // 2, ew // 2)
        # The planes are views of the one buffer the library wrote.
        assert u.base is y.base and v.base is y.base


@pytest.mark.parametrize("path", FILES, ids=file_id)
def test_metadata_agrees_with_the_tool(path):
    info = tool_info(path)
    with oskelt.open(path) as image:
        assert (image.width, image.height) == (info["width"], info["height"])
        assert image.n_frames == info["frameCount"]
        assert image.has_alpha == info["hasAlpha"]
        assert image.is_animated == (info["frameCount"] > 1)
        if info["animated"]:
            assert image.delays == info["delays"]
            assert len(image.color_map) == info["colorMapEntries"]
        else:
            assert image.delays == [0] * image.n_frames
            assert image.color_map is None
        for block in info["extensions"]:
            assert len(image.extension(block["tag"])) == block["length"]


def test_out_array_is_written_in_place():
    path = FILES[0]
    with oskelt.open(path) as image:
        out = numpy.zeros((image.height, image.width, 4), dtype=numpy.uint8)
        result = image.decode(mode="RGBA", out=out)
        assert numpy.shares_memory(result, out)
        assert numpy.array_equal(out.reshape(-1), reference_frames(path, "RGBA")[0])
        with pytest.raises(ValueError):
            image.decode(mode="RGB", out=out)
