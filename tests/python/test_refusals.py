"""Damaged and unsupported streams: the package raises the exception of the
library's status, through its own API and through Pillow, and libavcodec
writes nothing on standard error while it does."""
import os
import re
import subprocess
import sys
import textwrap

import pytest
from PIL import Image

import oskelt
import oskelt.pillow  # noqa: F401 - registers the plugin
from reference import FIXTURE_DIR

UNSUPPORTED = ["main10.oskelt", "main10_animated.oskelt", "yuv444.oskelt", "yuv400.oskelt",
               "rext420.oskelt"]
# File, frames before the damaged one.
DAMAGED = [("still_broken_slice.oskelt", 0), ("still_broken_hash.oskelt", 0),
           ("animated_broken_frame2.oskelt", 2)]


def _fixture(folder, name):
    return os.path.join(FIXTURE_DIR, folder, name)


@pytest.mark.parametrize("name", UNSUPPORTED)
def test_unsupported_streams_raise_unsupported_for_every_frame(name):
    with oskelt.open(_fixture("unsupported", name)) as image:
        for frame in list(range(image.n_frames)) + [0]:
            with pytest.raises(oskelt.UnsupportedError) as raised:
                image.decode(frame)
            assert raised.value.status_name == "STATUS_UNSUPPORTED"
    with Image.open(_fixture("unsupported", name)) as im:
        with pytest.raises(oskelt.UnsupportedError):
            im.load()


@pytest.mark.parametrize("name,good", DAMAGED)
def test_damaged_frames_raise_decode_failed(name, good):
    with oskelt.open(_fixture("damaged", name)) as image:
        for frame in range(image.n_frames):
            if frame < good:
                assert image.decode(frame).shape == (image.height, image.width, 4)
            else:
                with pytest.raises(oskelt.DecodeFailedError) as raised:
                    image.decode(frame)
                assert raised.value.status_name == "STATUS_DECODE_FAILED"
    with Image.open(_fixture("damaged", name)) as im:
        im.seek(good)
        with pytest.raises(oskelt.DecodeFailedError):
            im.load()


def test_libavcodec_writes_nothing_on_standard_error():
    # A child process, so that its standard error is all there is to read.
    script = textwrap.dedent("""
        import sys
        import oskelt
        for path in sys.argv[1:]:
            with oskelt.open(path) as image:
                for frame in range(image.n_frames):
                    try:
                        image.decode(frame)
                    except oskelt.OskeltError:
                        pass
    """)
    paths = [_fixture("damaged", name) for name, _ in DAMAGED]
    paths += [_fixture("unsupported", name) for name in UNSUPPORTED]
    run = subprocess.run([sys.executable, "-c", script] + paths, capture_output=True, text=True,
                         check=True, env=os.environ)
    # Only the library's own lines: the failed unit, and the refusal of a
    # 4:4:4 stream, which it writes in the decoding engine's logger form.
    own = re.compile(r"Error while decoding frame |\[hevc @ 0x[0-9a-f]+\] chroma_format_idc != 1")
    assert run.stderr
    assert [line for line in run.stderr.splitlines() if not own.fullmatch(line)] == []
