"""The one place that talks to libOskeltDec: finding it, and the C types.

Every call goes through ctypes.CDLL, which releases the GIL for the length of
the call, so threads decoding different images run in parallel.
"""
import ctypes
import ctypes.util
import os

_LIBRARY_NAMES = ("libOskeltDec.so.12", "libOskeltDec.so")


class ImageInfo(ctypes.Structure):
    _fields_ = [
        ("firstBlockOffset", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("flagBit4", ctypes.c_int32),
        ("stillFrameBound", ctypes.c_int32),
        ("imageType", ctypes.c_int32),
        ("version", ctypes.c_int32),
        ("frameCount", ctypes.c_int32),
        ("colorCount", ctypes.c_int32),
        ("reserved", ctypes.c_int32 * 10),
    ]


class OutputImage(ctypes.Structure):
    _fields_ = [
        ("buffer", ctypes.c_void_p),
        ("reserved", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("format", ctypes.c_int32),
        ("delay", ctypes.c_int32),
    ]


class ColorMap(ctypes.Structure):
    _fields_ = [
        ("entryCount", ctypes.c_int32),
        ("depth", ctypes.c_int32),
        ("flag", ctypes.c_uint8),
        ("entries", ctypes.POINTER(ctypes.c_uint8)),
    ]


def _candidates():
    """Where the library is looked for, in order."""
    explicit = os.environ.get("OSKELT_LIBRARY")
    if explicit:
        yield explicit
        return
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [here, os.path.dirname(here)]
    try:  # present once installed: where cmake --install put the library
        from ._location import LIBRARY_DIR
        folders.insert(0, os.path.normpath(os.path.join(here, LIBRARY_DIR)))
    except ImportError:
        pass
    for folder in folders:
        for name in _LIBRARY_NAMES:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                yield path
    # The system's loader path (LD_LIBRARY_PATH, ld.so.cache).
    yield from _LIBRARY_NAMES
    found = ctypes.util.find_library("OskeltDec")
    if found:
        yield found


def _declare(lib):
    c_int32, c_char_p, c_void_p = ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p
    # The file bytes travel as c_char_p: a bytes object is passed by address,
    # without a copy.
    table = {
        "oskeltParseHeader": (c_int32, [c_char_p, c_int32, ctypes.POINTER(ImageInfo)]),
        "oskeltDecGetVersion": (c_int32, []),
        "oskeltDecCreate": (c_void_p, [ImageInfo]),
        "oskeltDecCreateWithThreads": (c_void_p, [ImageInfo, c_int32]),
        "oskeltDecDestroy": (None, [c_void_p]),
        "oskeltDecodeImage": (c_int32, [c_void_p, c_char_p, c_int32, c_int32,
                                        ctypes.POINTER(OutputImage)]),
        "oskeltCanDecode": (c_int32, [c_void_p, c_char_p, c_int32, c_int32]),
        "oskeltGetColorMap": (c_int32, [c_void_p, c_char_p, c_int32,
                                        ctypes.POINTER(ctypes.POINTER(ColorMap))]),
        "oskeltGetDelayTime": (c_int32, [c_void_p, c_char_p, c_int32, c_int32,
                                         ctypes.POINTER(c_int32)]),
        "oskeltGetAdditionalInfo": (c_int32, [c_void_p, c_char_p, c_int32, c_int32,
                                              ctypes.POINTER(c_void_p),
                                              ctypes.POINTER(c_int32)]),
    }
    for name, (restype, argtypes) in table.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load():
    """Loads libOskeltDec: $OSKELT_LIBRARY, else next to the package, else
    the system's loader path."""
    errors = []
    for candidate in _candidates():
        try:
            return _declare(ctypes.CDLL(candidate)), candidate
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise ImportError("libOskeltDec could not be loaded (set OSKELT_LIBRARY to its path): "
                      + "; ".join(errors))


lib, library_path = load()
