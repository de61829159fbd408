"""What the Python tests compare against: the library's own decode through
its C interface (reference_decode, a small C host) and `oskelt info --json`."""
import glob
import json
import os
import subprocess

import numpy
import pytest

import oskelt
from oskelt import layouts

HERE = os.path.dirname(os.path.abspath(__file__))


def _env_path(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run these tests through ctest")
    return value


FIXTURE_DIR = _env_path("OSKELT_FIXTURE_DIR")
SAMPLES_DIR = _env_path("OSKELT_SAMPLES_DIR")
REGRESSION_DIR = os.path.join(FIXTURE_DIR, "regressions")
LARGE_STILL = os.path.join(HERE, "fixtures", "still_4000x3000.oskelt")


def image_files():
    """Every committed sample and fixture image, as ids and paths."""
    paths = sorted(glob.glob(os.path.join(SAMPLES_DIR, "*.oskelt")))
    paths += sorted(glob.glob(os.path.join(FIXTURE_DIR, "images", "*.oskelt")))
    return paths


def file_id(path):
    return os.path.relpath(path, os.path.dirname(os.path.dirname(path)))


def reference_frames(path, mode, size=None):
    """Every frame of `path` as the C interface decodes it: flat uint8 arrays."""
    width, height = size or (0, 0)
    run = subprocess.run([_env_path("OSKELT_REFERENCE_DECODE"), path,
                          str(layouts.pixel_format(mode)), str(width), str(height)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    assert run.returncode == 0, run.stderr.decode()
    if size is None:
        with oskelt.open(path) as image:
            size = image.size
    frame = layouts.buffer_size(mode, *size)
    assert len(run.stdout) % frame == 0
    data = numpy.frombuffer(run.stdout, dtype=numpy.uint8)
    return [data[i:i + frame] for i in range(0, len(data), frame)]


def flat(decoded):
    """A decode() result as one flat array (I420 planes joined)."""
    if isinstance(decoded, oskelt.Planes):
        return numpy.concatenate([plane.reshape(-1) for plane in decoded])
    return decoded.reshape(-1)


def tool_info(path):
    """`oskelt info --json` for the file (the test is skipped in builds without the tool)."""
    if not os.environ.get("OSKELT_TOOL"):
        pytest.skip("the oskelt tool is not built")
    run = subprocess.run([os.environ["OSKELT_TOOL"], "info", path, "--json"],
                         stdout=subprocess.PIPE, check=True)
    return json.loads(run.stdout)


def install_components(prefix, *components):
    """`cmake --install` of this build's components into prefix."""
    for component in components:
        subprocess.run([os.environ.get("OSKELT_CMAKE", "cmake"), "--install",
                        _env_path("OSKELT_BUILD_DIR"), "--prefix", str(prefix),
                        "--component", component], check=True, stdout=subprocess.DEVNULL)
