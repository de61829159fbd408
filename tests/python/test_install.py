"""cmake --install puts a package that Debian's Python imports from the
prefix and that finds the library installed beside it."""
import os
import subprocess
import sys

import pytest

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
    for component in ("OskeltDec_Runtime", "OskeltDec_Python"):
        subprocess.run([os.environ.get("OSKELT_CMAKE", "cmake"), "--install",
                        os.environ["OSKELT_BUILD_DIR"], "--prefix", str(prefix),
                        "--component", component], check=True, stdout=subprocess.DEVNULL)
    env = {k: v for k, v in os.environ.items() if k not in ("OSKELT_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = str(prefix / "lib" / "python3" / "dist-packages")
    sample = os.path.join(os.environ["OSKELT_SAMPLES_DIR"], "still.oskelt")
    run = subprocess.run([sys.executable, "-c", CHECK, str(prefix), sample], env=env,
                         cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split()[0] == "12"
