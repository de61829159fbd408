"""Debian's ImageMagick 6 reads Oskelt files through the delegate
(integrations/imagemagick): every frame with the pixels the C interface
decodes, alpha kept, and each frame's delay."""
import os
import re
import shutil
import subprocess

import numpy
import pytest
from PIL import Image

from reference import FIXTURE_DIR, SAMPLES_DIR, install_components, reference_frames, tool_info

CONVERT = "/usr/bin/convert-im6.q16"
IDENTIFY = "/usr/bin/identify-im6.q16"
pytestmark = pytest.mark.skipif(not os.path.exists(CONVERT) or "OSKELT_TOOL" not in os.environ,
                                reason="needs Debian's imagemagick and the oskelt tool")


def magick(program, *args, cwd):
    env = dict(os.environ,
               MAGICK_CONFIGURE_PATH=os.path.join(os.environ["OSKELT_BUILD_DIR"], "imagemagick",
                                                  "test-config"),
               OSKELT_MAGICK=CONVERT)
    return subprocess.run([program, *args], env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def frames_written(folder, mode):
    files = sorted(f for f in os.listdir(folder) if f.startswith("frame-"))
    return [numpy.asarray(Image.open(os.path.join(folder, f)).convert(mode)).reshape(-1)
            for f in files]


IMAGES = os.path.join(FIXTURE_DIR, "images")
# Delays 40, 0 and 65535: each frame's own delay, the shortest and the longest.
VARIED_DELAYS = os.path.join(IMAGES, "animated_alpha.oskelt")


@pytest.mark.parametrize("sample, mode", [
    (os.path.join(SAMPLES_DIR, "animated_alpha.oskelt"), "RGBA"),
    (os.path.join(SAMPLES_DIR, "animated.oskelt"), "RGB"),
    (os.path.join(SAMPLES_DIR, "still.oskelt"), "RGB"),
    (os.path.join(SAMPLES_DIR, "still_alpha.oskelt"), "RGBA"),
    (os.path.join(IMAGES, "odd_animated_alpha.oskelt"), "RGBA"),
    (os.path.join(IMAGES, "odd_still.oskelt"), "RGB"),
], ids=lambda value: os.path.basename(value) if os.path.sep in value else value)
def test_convert_reads_every_frame_as_the_c_interface_decodes_it(tmp_path, sample, mode):
    name = os.path.basename(sample)
    # PNG32 / PNG24 keep the channels as decoded; %03d numbers the frames.
    run = magick(CONVERT, sample, f"PNG{32 if mode == 'RGBA' else 24}:frame-%03d.png",
                 cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    seen = frames_written(tmp_path, mode)
    expected = reference_frames(sample, mode)
    assert len(seen) == len(expected)
    for index, (got, want) in enumerate(zip(seen, expected)):
        assert numpy.array_equal(got, want), f"{name} frame {index}"


def test_delays_reach_imagemagick_and_a_gif_made_from_it(tmp_path):
    sample = VARIED_DELAYS
    stored = tool_info(sample)["delays"]
    assert len(set(stored)) == len(stored) > 1
    # %T is each frame's delay in its ticks; -verbose shows the tick rate
    # ("Delay: 40x1000", leaving out frames without a delay).
    run = magick(IDENTIFY, "-format", "%T\n", sample, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert [int(line) for line in run.stdout.split()] == stored
    run = magick(IDENTIFY, "-verbose", sample, cwd=tmp_path)
    assert re.findall(r"Delay: (\d+x\d+)", run.stdout) == [f"{d}x1000" for d in stored if d]
    # The GIF that convert writes plays with the same delays, in its hundredths
    # of a second (Pillow reads them back in milliseconds).
    run = magick(CONVERT, sample, "out.gif", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with Image.open(tmp_path / "out.gif") as gif:
        durations = []
        for frame in range(gif.n_frames):
            gif.seek(frame)
            durations.append(gif.info["duration"])
    assert durations == [delay // 10 * 10 for delay in stored]


def test_oskelt_prefix_reads_a_file_without_the_extension(tmp_path):
    shutil.copy(os.path.join(SAMPLES_DIR, "still.oskelt"), tmp_path / "picture")
    run = magick(CONVERT, "oskelt:picture", "PNG24:frame-0.png", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    [seen] = frames_written(tmp_path, "RGB")
    assert numpy.array_equal(seen, reference_frames(os.path.join(SAMPLES_DIR, "still.oskelt"),
                                                    "RGB")[0])


def test_a_damaged_file_fails_and_writes_nothing(tmp_path):
    with open(os.path.join(SAMPLES_DIR, "still.oskelt"), "rb") as source:
        (tmp_path / "cut.oskelt").write_bytes(source.read()[:200])
    run = magick(CONVERT, "cut.oskelt", "out.png", cwd=tmp_path)
    assert run.returncode != 0
    assert not (tmp_path / "out.png").exists()


@pytest.mark.skipif("OSKELT_BUILD_DIR" not in os.environ, reason="needs the build folder")
def test_the_installed_delegate_runs_the_tool_of_its_own_prefix(tmp_path):
    # Installed with --prefix only at install time: delegates.xml names the
    # helper there, and the helper the tool beside it (OSKELT_TOOL unset).
    prefix = tmp_path / "prefix"
    install_components(prefix, "OskeltDec_Runtime", "OskeltDec_Tools")
    env = {k: v for k, v in os.environ.items() if k != "OSKELT_TOOL"}
    env["MAGICK_CONFIGURE_PATH"] = str(prefix / "share" / "oskelt" / "imagemagick")
    run = subprocess.run([IDENTIFY, "-format", "%T ", VARIED_DELAYS], env=env, cwd=tmp_path,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    assert [int(delay) for delay in run.stdout.split()] == tool_info(VARIED_DELAYS)["delays"]
