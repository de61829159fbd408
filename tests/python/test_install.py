"""cmake --install puts a package that Debian's Python imports from the
prefix and that finds the library installed beside it."""
import os
import shutil
import subprocess
import sys

import pytest

import oskelt
from reference import install_components

CHECK = """
import sys, oskelt
from PIL import Image
oskelt.register()
assert oskelt.library_path.startswith(sys.argv[1]), oskelt.library_path
with Image.open(sys.argv[2]) as im:
    im.thumbnail((16, 16))
    print(oskelt.version(), im.size, oskelt.open(sys.argv[2]).decode(mode="BGR").shape)
"""


@pytest.mark.skipif("OSKELT_BUILD_DIR" not in os.environ, reason="needs the build folder")
def test_installed_package_finds_the_installed_library(tmp_path):
    prefix = tmp_path / "prefix"
    install_components(prefix, "OskeltDec_Runtime", "OskeltDec_Python")
    env = {k: v for k, v in os.environ.items() if k not in ("OSKELT_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = str(prefix / "lib" / "python3" / "dist-packages")
    sample = os.path.join(os.environ["OSKELT_SAMPLES_DIR"], "still.oskelt")
    run = subprocess.run([sys.executable, "-c", CHECK, str(prefix), sample], env=env,
                         cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split()[0] == "12"


def _import_in(folder, env_library, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("OSKELT_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = str(folder)
    if env_library is not None:
        env["OSKELT_LIBRARY"] = env_library
    return subprocess.run([sys.executable, "-c", "import oskelt; print(oskelt.library_path)"],
                          env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)


def test_library_is_found_next_to_the_package_unless_named(tmp_path):
    shutil.copytree(os.path.dirname(os.path.abspath(oskelt.__file__)), tmp_path / "oskelt")
    beside = tmp_path / "oskelt" / "libOskeltDec.so"
    shutil.copy(os.environ["OSKELT_LIBRARY"], beside)
    run = _import_in(tmp_path, None, tmp_path)
    assert run.returncode == 0 and run.stdout.strip() == str(beside), run.stderr
    # OSKELT_LIBRARY comes first, and when it names nothing loadable the
    # import fails saying so rather than taking another library.
    run = _import_in(tmp_path, str(tmp_path / "missing.so"), tmp_path)
    assert run.returncode != 0 and "OSKELT_LIBRARY" in run.stderr
