"""The package's version is the library's: project(... VERSION) in the top
CMakeLists.txt, read when pip builds from the source tree."""
import pathlib
import re

from setuptools import setup


def library_version():
    cmake = pathlib.Path(__file__).resolve().parent.parent / "CMakeLists.txt"
    found = re.search(r"project\(\s*OskeltDec\s+VERSION\s+([0-9.]+)", cmake.read_text())
    if not found:
        raise RuntimeError(f"no project(OskeltDec VERSION ...) in {cmake}")
    return found.group(1)


setup(version=library_version())
