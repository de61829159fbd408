"""The one place that talks to libOskeltDec: finding it, and the C types.

Every call goes through ctypes.CDLL, which releases the GIL for the length of
the call, so threads decoding different images run in parallel.
"""
import ctypes
import ctypes.util
import glob
import logging
import os

# The unversioned development link, else any versioned name: the version
# is the library's business (oskeltDecGetVersion), not repeated here.
_LIBRARY_NAMES = ("libOskeltDec.so",)
_VERSIONED_PATTERN = "libOskeltDec.so.[0-9]*"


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


class SizedOutputImage(ctypes.Structure):
    _fields_ = [
        ("buffer", ctypes.c_void_p),
        ("size", ctypes.c_size_t),
        ("stride", ctypes.c_size_t),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("format", ctypes.c_int32),
        ("delay", ctypes.c_int32),
    ]


LineCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


class OskeltLogger(ctypes.Structure):
    _fields_ = [
        ("cookie", ctypes.c_void_p),
        ("callback", LineCallback),
    ]


# Receives a band of a frame's rows (user, rows, first row, row count);
# returns 0 to go on.
RowSink = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32,
                           ctypes.c_int32)


class RowOutputImage(ctypes.Structure):
    _fields_ = [
        ("sink", RowSink),
        ("user", ctypes.c_void_p),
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
        yield from sorted(glob.glob(os.path.join(folder, _VERSIONED_PATTERN)))
    # The system's loader path (LD_LIBRARY_PATH, ld.so.cache): the runtime
    # package installs the versioned name only.
    soname = _soname()
    if soname:
        yield soname
    yield from _LIBRARY_NAMES
    found = ctypes.util.find_library("OskeltDec")
    if found:
        yield found


def _soname():
    """libOskeltDec.so.MAJOR: noted at install time by cmake, or the major
    version of the package pip installed; None in a source tree."""
    try:
        from ._location import SONAME
        return SONAME
    except ImportError:
        pass
    try:
        from importlib.metadata import version
        return f"libOskeltDec.so.{version('oskelt').split('.')[0]}"
    except Exception:  # no installed distribution
        return None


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
        "oskeltDecodeImageInto": (c_int32, [c_void_p, c_char_p, ctypes.c_size_t, c_int32,
                                            ctypes.POINTER(SizedOutputImage)]),
        "oskeltDecodeImageRows": (c_int32, [c_void_p, c_char_p, ctypes.c_size_t, c_int32,
                                            ctypes.POINTER(RowOutputImage)]),
        "oskeltStatusName": (c_char_p, [c_int32]),
        "oskeltStatusText": (c_char_p, [c_int32]),
        "oskeltImageTypeHasAlpha": (c_int32, [c_int32]),
        "oskeltSetLogger": (None, [ctypes.POINTER(OskeltLogger)]),
    }
    for name, (restype, argtypes) in table.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load():
    """Loads libOskeltDec: $OSKELT_LIBRARY, else next to the package, else
    the system's loader path. Fails with a one-line ImportError that says
    what to install."""
    errors = []
    for candidate in _candidates():
        try:
            return _declare(ctypes.CDLL(candidate)), candidate
        except OSError as error:
            # A file that exists but does not load (another architecture, a
            # missing dependency) is worth naming; names not found are not.
            if os.path.sep in candidate and os.path.exists(candidate):
                errors.append(f"{candidate}: {error}")
    explicit = os.environ.get("OSKELT_LIBRARY")
    if explicit:
        reason = errors[0] if errors else f"{explicit}: no such file"
        raise ImportError(f"OSKELT_LIBRARY names no loadable libOskeltDec ({reason})")
    detail = f" ({'; '.join(errors)})" if errors else ""
    raise ImportError(f"{_soname() or _LIBRARY_NAMES[0]} not found{detail}: install the library (Debian: "
                      "apt install liboskeltdec12) or set OSKELT_LIBRARY to its path")


lib, library_path = load()

log = logging.getLogger("oskelt")


@LineCallback
def _library_line(_cookie, line):
    log.debug("%s", line.decode("utf-8", "replace").rstrip("\n"))


# The library's own lines (about damaged files, which the calls report as
# exceptions anyway) go to the "oskelt" logger at debug level instead of the
# process's standard output. The callback stays referenced for the life of
# the module.
_logger = OskeltLogger(None, _library_line)
lib.oskeltSetLogger(ctypes.byref(_logger))
