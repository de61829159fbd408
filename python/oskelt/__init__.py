"""Oskelt images in Python: numpy arrays from libOskeltDec, a Pillow plugin
(oskelt.pillow) and batch conversion on a Dask cluster (python -m oskelt.batch).

    import oskelt
    with oskelt.open("picture.oskelt") as im:
        rgba = im.decode()                      # H x W x 4 uint8
        small = im.decode(mode="RGB", size=(320, 180))
"""
from ._native import library_path
from .errors import (BadFormatError, DecodeFailedError, InvalidRequestError, NoHeaderError,
                     OskeltError, OutOfMemoryError, TruncatedError, UnsupportedError)
from .image import Image, open
from .layouts import MODES, Planes

__all__ = [
    "BadFormatError", "DecodeFailedError", "Image", "InvalidRequestError", "MODES",
    "NoHeaderError", "OskeltError", "OutOfMemoryError", "Planes", "TruncatedError", "UnsupportedError",
    "library_path", "open", "register", "version",
]


def version():
    """The library's version number (oskeltDecGetVersion)."""
    from . import _native
    return _native.lib.oskeltDecGetVersion()


def register():
    """Registers the Pillow plugin (importing oskelt.pillow does the same)."""
    from . import pillow
    pillow.register()
