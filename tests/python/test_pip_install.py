"""`pip install ./python` into a virtual environment, offline as on Debian
(--no-index --no-build-isolation, Debian's setuptools seen through
--system-site-packages): the installed package finds the library named by
OSKELT_LIBRARY or on the loader path, decodes as the C interface does, and
without a library says in one line what to install."""
import ctypes.util
import os
import pathlib
import shutil
import subprocess
import sys

import numpy
import pytest

from reference import SAMPLES_DIR, reference_frames

SOURCE = pathlib.Path(__file__).resolve().parents[2]

DECODE = """
import sys, oskelt
with oskelt.open(sys.argv[1]) as im:
    sys.stdout.write(oskelt.library_path + "\\n")
    sys.stdout.flush()
    for frame in range(im.n_frames):
        sys.stdout.buffer.write(im.decode(frame, mode="RGBA").tobytes())
"""


_DROPPED = ("OSKELT_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONDONTWRITEBYTECODE")


def _clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in _DROPPED}
    env.update(extra)
    return env


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    work = tmp_path_factory.mktemp("pip")
    # A copy of the package and the top CMakeLists.txt (the version's source):
    # pip builds in the tree it is given, which must not be the checkout.
    tree = work / "src"
    shutil.copytree(SOURCE / "python", tree / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    shutil.copy(SOURCE / "CMakeLists.txt", tree / "CMakeLists.txt")
    env = _clean_env()
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(work / "venv")],
                   check=True, env=env)
    python = work / "venv" / "bin" / "python"
    run = subprocess.run([str(python), "-m", "pip", "install", "--no-index",
                          "--no-build-isolation", str(tree / "python")],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert run.returncode == 0, run.stdout
    return python


def _run(python, env, *args):
    # From a folder holding no package, so only the installed one is found.
    return subprocess.run([str(python), *args], env=env, cwd=python.parent,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def test_version_is_the_librarys(venv):
    run = _run(venv, _clean_env(), "-m", "pip", "show", "oskelt")
    assert run.returncode == 0, run.stderr.decode()
    cmake = (SOURCE / "CMakeLists.txt").read_text()
    version = next(line.split()[1] for line in run.stdout.decode().splitlines()
                   if line.startswith("Version:"))
    assert f"VERSION {version} " in cmake


@pytest.mark.parametrize("how", ["OSKELT_LIBRARY", "loader path"])
def test_installed_package_decodes_as_the_c_interface(venv, how):
    library = os.environ["OSKELT_LIBRARY"]
    if how == "OSKELT_LIBRARY":
        env = _clean_env(OSKELT_LIBRARY=library)
    else:  # as an installed library is found: by the dynamic loader
        env = _clean_env(LD_LIBRARY_PATH=os.path.dirname(library))
    sample = os.path.join(SAMPLES_DIR, "animated_alpha.oskelt")
    run = _run(venv, env, "-c", DECODE, sample)
    assert run.returncode == 0, run.stderr.decode()
    found, _, pixels = run.stdout.partition(b"\n")
    if how == "OSKELT_LIBRARY":
        assert found.decode() == library
    else:
        assert found.decode() == "libOskeltDec.so.12"
    expected = numpy.concatenate(reference_frames(sample, "RGBA"))
    assert numpy.array_equal(numpy.frombuffer(pixels, dtype=numpy.uint8), expected)


@pytest.mark.skipif(ctypes.util.find_library("OskeltDec") is not None,
                    reason="the library is installed on this machine")
def test_without_the_library_one_line_says_what_to_install(venv):
    run = _run(venv, _clean_env(), "-c", "import oskelt")
    assert run.returncode != 0
    last = run.stderr.decode().strip().splitlines()[-1]
    assert last.startswith("ImportError: libOskeltDec.so.12 not found"), run.stderr.decode()
    assert "apt install liboskeltdec12" in last and "OSKELT_LIBRARY" in last
    # Named but absent: the message says which variable is wrong.
    run = _run(venv, _clean_env(OSKELT_LIBRARY="/nonexistent/libOskeltDec.so"),
               "-c", "import oskelt")
    last = run.stderr.decode().strip().splitlines()[-1]
    assert run.returncode != 0 and last.startswith("ImportError: OSKELT_LIBRARY names no")
