"""Hostile files (the regression corpus) raise OskeltError, never crash."""
import glob
import os

import pytest
from PIL import Image

import oskelt
import oskelt.pillow  # noqa: F401 - registers the plugin
from reference import REGRESSION_DIR

HOSTILE = sorted(glob.glob(os.path.join(REGRESSION_DIR, "*.oskelt")))
# A size that nobody should allocate a full frame for.
_LARGE = 1 << 26


def _outcome(call):
    try:
        call()
        return "ok"
    except oskelt.OskeltError as error:
        assert error.status_name.startswith("STATUS_")
        return error.status_name


@pytest.mark.parametrize("path", HOSTILE, ids=os.path.basename)
def test_every_frame_and_mode_fails_cleanly(path):
    try:
        image = oskelt.open(path)
    except oskelt.OskeltError:
        return
    outcomes = set()
    with image:
        _outcome(lambda: image.delays)
        _outcome(lambda: image.color_map)
        _outcome(lambda: image.extension(0x0100))
        full = image.width * image.height <= _LARGE
        for frame in list(range(min(image.n_frames, 4))) + [0]:
            for mode in oskelt.MODES:
                if full:
                    outcomes.add(_outcome(lambda: image.decode(frame, mode)))
                outcomes.add(_outcome(lambda: image.decode(frame, mode, (33, 17))))
    assert outcomes


@pytest.mark.parametrize("path", HOSTILE, ids=os.path.basename)
def test_pillow_raises_oskelt_errors(path):
    try:
        with Image.open(path) as im:
            if im.width * im.height > _LARGE:
                im.draft(None, (64, 64))
            for index in range(min(im.n_frames, 4)):
                im.seek(index)
                im.load()
    except oskelt.OskeltError:
        pass
    except Image.DecompressionBombError:
        pass  # Pillow's own limit on announced sizes
    except Image.UnidentifiedImageError:
        # Pillow's own rule: it opens no image without pixels.
        with oskelt.open(path) as image:
            assert image.width == 0 or image.height == 0


def test_the_corpus_is_there():
    assert len(HOSTILE) > 10
