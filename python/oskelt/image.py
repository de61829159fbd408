"""An Oskelt image held in memory and its decoder."""
import builtins
import ctypes
import os
import threading

import numpy

from . import _native, layouts, limits
from .errors import (DecodeFailedError, InvalidRequestError, NoHeaderError, UnsupportedError,
                     check)

_INT32_MAX = 2**31 - 1
_ANIMATED_TYPES = (3, 4)
_NO_SUCH_BLOCK = 2
_INVALID_REQUEST = 2
_UNSUPPORTED = 4


def _int32(value, what):
    """`value` as an int the C interface takes; refused (not cut to 32 bits,
    as ctypes would) when it does not fit."""
    number = int(value)
    if not -2**31 <= number <= _INT32_MAX:
        raise InvalidRequestError(2, f"{what} {number} is out of range")
    return number


def _check_pixels(width, height):
    """Refuses, before anything is allocated and in the tool's words, a size
    the library never decodes to and one above the pixel limit."""
    size = f"{width}x{height}"
    if width > limits.MAX_SIDE or height > limits.MAX_SIDE:
        raise UnsupportedError(_UNSUPPORTED, f"the size {size} is too large: frames are decoded"
                               f" with sides up to {limits.MAX_SIDE}")
    if limits.MAX_PIXELS and width * height > limits.MAX_PIXELS:
        raise InvalidRequestError(
            _INVALID_REQUEST, f"the size {size} is too large: more than the limit of"
            f" {limits.MAX_PIXELS} pixels (oskelt.limits.MAX_PIXELS or OSKELT_MAX_PIXELS"
            " raises it)")


def _read_source(source):
    """The whole file as bytes, from a path, a bytes-like object or a file object."""
    if isinstance(source, (str, os.PathLike)):
        with builtins.open(source, "rb") as f:
            return f.read()
    if isinstance(source, bytes):
        return source
    if isinstance(source, (bytearray, memoryview)):
        return bytes(source)
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("the file object must be opened in binary mode")
        return bytes(data)
    raise TypeError(f"cannot open {type(source).__name__}: give a path, bytes or a file object")


class Image:
    """One Oskelt image and the library decoder behind it.

    Frames decode fastest in order (the library goes on from the previous
    frame; an earlier frame starts again from the first). One Image may be
    shared between threads: its calls are serialised by a lock, while
    different Images decode in parallel.

    threads: how many threads decode each picture (oskeltDecCreateWithThreads):
    1, the default, the calling thread alone; 0 one per processor core (at
    most 16). More threads make one large picture arrive sooner, with the
    same pixels; code that decodes many images on threads of its own (as
    oskelt.batch does) gains nothing from them.
    """

    def __init__(self, source, threads=1):
        if isinstance(threads, bool) or not isinstance(threads, int) or threads < 0:
            raise ValueError(f"threads must be a whole number 0 or above, not {threads!r}")
        data = _read_source(source)
        if len(data) > _INT32_MAX:
            raise InvalidRequestError(2, "the file is larger than the library can address")
        self._data = data
        self._lock = threading.Lock()
        info = _native.ImageInfo()
        status = _native.lib.oskeltParseHeader(data, len(data), ctypes.byref(info))
        if status == _INVALID_REQUEST:
            raise NoHeaderError(status, "no header block found")
        check(status, "header refused")
        self._info = info
        self._decoder = _native.lib.oskeltDecCreateWithThreads(info, min(threads, _INT32_MAX))
        if not self._decoder:
            raise DecodeFailedError(8, "the image decoder could not be created")
        self._delays = None

    # -- what the header says --------------------------------------------
    @property
    def width(self):
        return self._info.width

    @property
    def height(self):
        return self._info.height

    @property
    def size(self):
        return (self._info.width, self._info.height)

    @property
    def image_type(self):
        return self._info.imageType

    @property
    def has_alpha(self):
        return _native.lib.oskeltImageTypeHasAlpha(self._info.imageType) != 0

    @property
    def n_frames(self):
        if self._info.imageType in _ANIMATED_TYPES:
            return self._info.frameCount
        return self._info.stillFrameBound

    @property
    def is_animated(self):
        return self.n_frames > 1

    # -- queries ------------------------------------------------------------
    def _handle(self):
        if not self._decoder:
            raise ValueError("the image is closed")
        return self._decoder

    def _check_frame(self, frame):
        """Refuses a frame the image does not have, in the tool's words."""
        frame = _int32(frame, "frame")
        count = self.n_frames
        if not 0 <= frame < count:
            raise InvalidRequestError(
                _INVALID_REQUEST, f"frame {frame} does not exist (the image has {count}"
                f" frame{'' if count == 1 else 's'})")
        return frame

    def delay(self, frame):
        """The delay of one frame as stored (no unit); 0 for stills."""
        frame = self._check_frame(frame)
        if self._info.imageType not in _ANIMATED_TYPES:
            return 0
        delay = ctypes.c_int32()
        with self._lock:
            check(_native.lib.oskeltGetDelayTime(self._handle(), self._data, len(self._data),
                                                 frame, ctypes.byref(delay)),
                  f"the delay of frame {frame} could not be read")
        return delay.value

    @property
    def delays(self):
        """The delay of every frame."""
        if self._delays is None:
            self._delays = [self.delay(frame) for frame in range(self.n_frames)]
        return list(self._delays)

    @property
    def color_map(self):
        """The colour map as an (n, 3) uint8 array, or None for a still."""
        if self._info.imageType not in _ANIMATED_TYPES:
            return None
        record = ctypes.POINTER(_native.ColorMap)()
        with self._lock:
            check(_native.lib.oskeltGetColorMap(self._handle(), self._data, len(self._data),
                                                ctypes.byref(record)),
                  "the colour map could not be read")
            if not record or record.contents.entryCount <= 0 or not record.contents.entries:
                return numpy.zeros((0, 3), dtype=numpy.uint8)
            count = record.contents.entryCount
            # Copied: the record belongs to the decoder and goes with the next query.
            return numpy.ctypeslib.as_array(record.contents.entries,
                                            shape=(count, 3)).copy()

    def extension(self, tag):
        """The data of the first extension block with this tag (0 to 65535),
        or None."""
        tag = int(tag)
        if not 0 <= tag <= 0xFFFF:
            raise InvalidRequestError(2, f"extension tag {tag} is not 0 to 65535")
        address, length = ctypes.c_void_p(), ctypes.c_int32()
        with self._lock:
            status = _native.lib.oskeltGetAdditionalInfo(
                self._handle(), self._data, len(self._data), tag,
                ctypes.byref(address), ctypes.byref(length))
        if status == _NO_SUCH_BLOCK:
            return None
        check(status, f"extension block 0x{tag:04X} could not be read")
        if length.value == 0:
            return b""
        # The address points into our own bytes object: slice it from there.
        start = address.value - ctypes.cast(self._data, ctypes.c_void_p).value
        return self._data[start:start + length.value]

    # -- pixels -----------------------------------------------------------
    def decode(self, frame=0, mode="RGBA", size=None, out=None):
        """Decodes one frame into a new numpy array (or into `out`).

        mode: RGBA, RGB, BGRA, BGR, RGBa (premultiplied) give an H x W x C
        array; I420 gives Planes(y, u, v), views of one buffer with sides
        rounded up to even. size=(width, height) other than the image's has
        the library scale while it decodes."""
        code = layouts.pixel_format(mode)
        frame = self._check_frame(frame)
        width, height = self.size if size is None else (_int32(size[0], "width"),
                                                         _int32(size[1], "height"))
        if width <= 0 or height <= 0:
            raise InvalidRequestError(
                _INVALID_REQUEST, f"the image has no pixels ({width}x{height})" if size is None
                else f"no pixels to decode at {width}x{height}")
        _check_pixels(width, height)
        flat = layouts.allocate(mode, width, height, out)
        self._decode_to(flat.ctypes.data, flat.nbytes, frame, code, width, height)
        return layouts.shape(mode, width, height, flat)

    def _decode_to(self, address, size, frame, code, width, height, stride=0):
        """Has the library write the frame at `address`, `size` bytes with
        rows `stride` bytes apart (0: packed); the library refuses a buffer
        too small for the frame in the layout of `code`."""
        frame = self._check_frame(frame)
        _check_pixels(width, height)
        request = _native.SizedOutputImage(address, size, stride, width, height, code, 0)
        with self._lock:
            status = _native.lib.oskeltDecodeImageInto(self._handle(), self._data,
                                                       len(self._data), frame,
                                                       ctypes.byref(request))
        check(status, f"frame {frame} could not be decoded")

    def _decode_rgba_rows_to(self, rows, frame, width, height):
        """Has the library hand the frame over in RGBA a band of rows at a
        time and copies each row to its own address in `rows` (4 * width
        bytes each): for a destination whose rows do not lie in one block,
        with no whole frame in between."""
        frame = self._check_frame(frame)
        _check_pixels(width, height)
        row_bytes = 4 * width
        addresses = [int(a) for a in rows]

        def take(_user, band, first, count):
            for i in range(count):
                ctypes.memmove(addresses[first + i], band + i * row_bytes, row_bytes)
            return 0

        request = _native.RowOutputImage(_native.RowSink(take), None, width, height,
                                         layouts.pixel_format("RGBA"), 0)
        with self._lock:
            status = _native.lib.oskeltDecodeImageRows(self._handle(), self._data,
                                                       len(self._data), frame,
                                                       ctypes.byref(request))
        check(status, f"frame {frame} could not be decoded")

    def frames_present(self):
        """How many frames from the first have all their blocks in the data
        (fewer than n_frames in a cut file); nothing is decoded."""
        present = 0
        with self._lock:
            for frame in range(self.n_frames):
                if _native.lib.oskeltCanDecode(self._handle(), self._data, len(self._data),
                                               frame) != 0:
                    break
                present += 1
        return present

    def frames(self, mode="RGBA", size=None):
        """Every frame in order, one decode each."""
        for frame in range(self.n_frames):
            yield self.decode(frame, mode, size)

    def __iter__(self):
        return self.frames()

    def __len__(self):
        return self.n_frames

    # -- lifetime -----------------------------------------------------------
    def close(self):
        with self._lock:
            if self._decoder:
                _native.lib.oskeltDecDestroy(self._decoder)
                self._decoder = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_decoder", None):
            _native.lib.oskeltDecDestroy(self._decoder)
            self._decoder = None

    def __repr__(self):
        return (f"<oskelt.Image {self.width}x{self.height} frames={self.n_frames}"
                f" alpha={self.has_alpha}>")


def open(source, threads=1):  # noqa: A001 - mirrors PIL.Image.open
    """Opens an Oskelt image from a path, bytes or a binary file object;
    threads as for Image (0: one per processor core)."""
    return Image(source, threads)
