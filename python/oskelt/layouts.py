"""Output modes: the library's pixel format code and the array each fills."""
import collections

import numpy

# mode -> (PixelFormat code, bytes per pixel); I420 is planar (0 bytes).
MODES = {
    "I420": (0, 0),
    "RGB": (1, 3),
    "BGR": (2, 3),
    "RGBA": (3, 4),
    "BGRA": (4, 4),
    "RGBa": (6, 4),  # RGB premultiplied by A, as Pillow names it
}

Planes = collections.namedtuple("Planes", "y u v")


def _even(n):
    return (n + 1) // 2 * 2


def pixel_format(mode):
    try:
        return MODES[mode][0]
    except KeyError:
        raise ValueError(f"unknown mode {mode!r}; one of {', '.join(MODES)}") from None


def buffer_size(mode, width, height):
    """Bytes the library writes for one frame at width x height."""
    channels = MODES[mode][1]
    if channels:
        return width * height * channels
    w, h = _even(width), _even(height)
    return w * h * 3 // 2


def allocate(mode, width, height, out=None):
    """The flat buffer the library writes into: `out` when given (C-contiguous
    uint8 of the right size), else a new one."""
    size = buffer_size(mode, width, height)
    if out is None:
        return numpy.empty(size, dtype=numpy.uint8)
    flat = out.reshape(-1) if isinstance(out, numpy.ndarray) else None
    if (flat is None or out.dtype != numpy.uint8 or not out.flags.c_contiguous
            or not out.flags.writeable or flat.size != size):
        raise ValueError(f"out must be a writeable C-contiguous uint8 array of {size} bytes")
    return flat


def shape(mode, width, height, flat):
    """Views of the flat buffer as the caller sees the frame."""
    channels = MODES[mode][1]
    if channels:
        return flat.reshape(height, width, channels)
    w, h = _even(width), _even(height)
    luma = w * h
    chroma = luma // 4
    return Planes(flat[:luma].reshape(h, w),
                  flat[luma:luma + chroma].reshape(h // 2, w // 2),
                  flat[luma + chroma:].reshape(h // 2, w // 2))
