"""The Pillow plugin, seen through Pillow's own API."""
import io
import os

import numpy
import pytest
from PIL import Image, ImageFile, ImageSequence

import oskelt
import oskelt.pillow  # registers the plugin
from reference import LARGE_STILL, SAMPLES_DIR, file_id, image_files, reference_frames, tool_info

FILES = image_files()


@pytest.mark.parametrize("path", FILES, ids=file_id)
def test_frames_equal_the_c_interface(path):
    with Image.open(path) as im:
        assert im.format == "OSKELT"
        mode = im.mode
        assert mode in ("RGB", "RGBA")
        expected = reference_frames(path, mode)
        assert im.n_frames == len(expected)
        assert im.is_animated == (len(expected) > 1)
        seen = []
        for index, frame in enumerate(ImageSequence.Iterator(im)):
            assert frame.tell() == index
            seen.append(numpy.asarray(frame).reshape(-1))
        assert len(seen) == len(expected)
        for index, (got, want) in enumerate(zip(seen, expected)):
            assert numpy.array_equal(got, want), f"frame {index}"


@pytest.mark.parametrize("path", FILES, ids=file_id)
def test_durations_are_the_frame_delays(path):
    info = tool_info(path)
    delays, animated = info["delays"], info["animated"]
    with Image.open(path) as im:
        assert im.n_frames == info["frameCount"]
        for index in reversed(range(im.n_frames)):
            im.seek(index)
            assert im.tell() == index
            if animated:
                assert im.info["duration"] == delays[index]
            else:
                assert "duration" not in im.info
        with pytest.raises(EOFError):
            im.seek(im.n_frames)


def test_truncated_animation_opens_and_shows_its_whole_frames():
    path = f"{os.environ['OSKELT_FIXTURE_DIR']}/images/animated.oskelt"
    with open(path, "rb") as f:
        data = f.read()[:-10]
    with Image.open(io.BytesIO(data)) as im:
        assert numpy.array_equal(numpy.asarray(im).reshape(-1), reference_frames(path, "RGB")[0])
        im.seek(1)
        assert im.info["duration"] == 20
        with pytest.raises(oskelt.TruncatedError):
            im.seek(2)


def test_found_by_content_and_registered_by_extension():
    path = FILES[0]
    with open(path, "rb") as f:
        data = f.read()
    with Image.open(io.BytesIO(data)) as im:  # no name to go by
        assert im.format == "OSKELT"
    assert Image.registered_extensions()[".oskelt"] == "OSKELT"
    assert Image.MIME["OSKELT"] == "image/x-oskelt"


@pytest.fixture
def requested_sizes(monkeypatch):
    """The output sizes the library is asked to decode to."""
    sizes = []
    native = oskelt._native
    # Into a buffer, or (an image Pillow spread over several blocks) in rows.
    for name in ("oskeltDecodeImageInto", "oskeltDecodeImageRows"):
        def recording(decoder, data, length, frame, output, original=getattr(native.lib, name)):
            sizes.append((output._obj.width, output._obj.height))
            return original(decoder, data, length, frame, output)

        monkeypatch.setattr(native.lib, name, recording)
    return sizes


def test_draft_decodes_straight_to_the_smaller_size(requested_sizes):
    with Image.open(LARGE_STILL) as im:
        assert im.size == (4000, 3000)
        mode, box = im.draft("RGB", (500, 300))
        # No smaller than asked for, aspect ratio kept.
        assert (mode, im.size, box) == ("RGB", (500, 375), (0, 0, 500, 375))
        pixels = numpy.asarray(im)
    assert requested_sizes == [(500, 375)]
    assert numpy.array_equal(pixels.reshape(-1), reference_frames(LARGE_STILL, "RGB",
                                                                  (500, 375))[0])


def test_thumbnail_never_decodes_full_size(requested_sizes):
    with Image.open(LARGE_STILL) as im:
        im.thumbnail((256, 256))
        thumbnail = numpy.asarray(im)
    assert thumbnail.shape == (192, 256, 3)
    # thumbnail() asks draft() for twice the size (its reducing gap).
    assert requested_sizes == [(512, 384)]
    scaled = reference_frames(LARGE_STILL, "RGB", (512, 384))[0].reshape(384, 512, 3)
    expected = Image.fromarray(scaled).resize((256, 192), Image.Resampling.BICUBIC,
                                              box=(0, 0, 512, 384), reducing_gap=2.0)
    assert numpy.array_equal(thumbnail, numpy.asarray(expected))


def test_draft_after_load_changes_nothing(requested_sizes):
    with Image.open(LARGE_STILL) as im:
        im.load()
        assert im.draft("RGB", (100, 100)) is None
        assert im.size == (4000, 3000)
    assert requested_sizes == [(4000, 3000)]


def test_draft_to_rgba_gives_opaque_alpha():
    path = FILES[0]
    with Image.open(path) as im:
        assert im.mode == "RGB"
        im.draft("RGBA", None)
        assert im.mode == "RGBA"
        assert numpy.array_equal(numpy.asarray(im).reshape(-1),
                                 reference_frames(path, "RGBA")[0])


def test_converts_and_saves_like_any_pillow_image(tmp_path):
    with Image.open(FILES[0]) as im:
        im.convert("L").save(tmp_path / "grey.png")
    with Image.open(tmp_path / "grey.png") as back:
        assert back.size == im.size


def test_alpha_image_drafted_to_rgb_drops_alpha():
    path = f"{os.environ['OSKELT_FIXTURE_DIR']}/images/odd_still_alpha.oskelt"
    with Image.open(path) as im:
        assert im.mode == "RGBA"
        im.draft("RGB", None)
        assert numpy.array_equal(numpy.asarray(im).reshape(-1),
                                 reference_frames(path, "RGB")[0])


def test_image_spread_over_several_memory_blocks():
    # 4000x3000 RGB is larger than one of Pillow's memory blocks, so the
    # library cannot write into the image directly.
    with Image.open(LARGE_STILL) as im:
        assert numpy.array_equal(numpy.asarray(im).reshape(-1),
                                 reference_frames(LARGE_STILL, "RGB")[0])


def test_saving_straight_after_open_copies_no_frame(monkeypatch):
    # Pillow copies an image it takes for read-only before save() may change
    # it: the whole frame twice in memory.
    copies = []
    original = Image.Image._copy

    def counting(self):
        copies.append(self.size)
        original(self)

    monkeypatch.setattr(Image.Image, "_copy", counting)
    out = io.BytesIO()
    with Image.open(LARGE_STILL) as im:
        im.save(out, format="PNG")
    assert copies == []
    out.seek(0)
    with Image.open(out) as png:
        assert numpy.array_equal(numpy.asarray(png).reshape(-1),
                                 reference_frames(LARGE_STILL, "RGB")[0])


ANIMATED_FIXTURE = f"{os.environ['OSKELT_FIXTURE_DIR']}/images/animated.oskelt"


@pytest.fixture
def load_truncated():
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    yield
    ImageFile.LOAD_TRUNCATED_IMAGES = False


def _cut_fixture(drop):
    with open(ANIMATED_FIXTURE, "rb") as f:
        data = f.read()
    return data[:-drop]


def test_a_gallery_loop_catching_os_error_passes_over_cut_files():
    # How scripts walk folders with Pillow: every unreadable file is an OSError.
    sources = [_cut_fixture(10), b"OSKELT" + b"\0" * 40, _cut_fixture(10)[:40]]
    for data in sources:
        with pytest.raises(OSError):
            with Image.open(io.BytesIO(data)) as im:
                for frame in ImageSequence.Iterator(im):
                    frame.load()


def test_load_truncated_images_shows_the_whole_frames(load_truncated):
    expected = reference_frames(ANIMATED_FIXTURE, "RGB")
    with Image.open(io.BytesIO(_cut_fixture(10))) as im:
        assert im.n_frames == 2
        frames = [numpy.asarray(frame).reshape(-1) for frame in ImageSequence.Iterator(im)]
    assert len(frames) == 2
    for got, want in zip(frames, expected):
        assert numpy.array_equal(got, want)


def test_load_truncated_images_gives_a_blank_picture_for_a_lost_first_frame(load_truncated):
    with open(ANIMATED_FIXTURE, "rb") as f:
        data = f.read()
    with oskelt.open(data) as image:
        size = image.size
    # The header and the first frame's block start: no frame whole.
    cut = data[:60]
    with oskelt.open(cut) as image:
        assert image.frames_present() == 0
    with Image.open(io.BytesIO(cut)) as im:
        assert im.n_frames == 1
        im.load()
        assert im.size == size
        assert not numpy.asarray(im).any()


def test_animations_loop_when_saved_as_gif_or_webp(tmp_path):
    with Image.open(ANIMATED_FIXTURE) as im:
        assert im.info["loop"] == 0
        im.save(tmp_path / "a.gif", save_all=True)
        im.save(tmp_path / "a.webp", save_all=True)
    for name in ("a.gif", "a.webp"):
        with Image.open(tmp_path / name) as back:
            assert back.n_frames == 3
            assert back.info.get("loop") == 0, name
    with Image.open(os.path.join(SAMPLES_DIR, "still.oskelt")) as still:
        assert "loop" not in still.info


@pytest.mark.parametrize("path", FILES, ids=file_id)
def test_verify_passes_whole_files(path):
    with Image.open(path) as im:
        im.verify()


@pytest.mark.parametrize("drop, error", [(10, oskelt.TruncatedError),
                                         (400, oskelt.TruncatedError)])
def test_verify_finds_cut_files(drop, error):
    with Image.open(io.BytesIO(_cut_fixture(drop))) as im:
        with pytest.raises(OSError) as caught:
            im.verify()
    assert isinstance(caught.value, error)
