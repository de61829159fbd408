"""Exceptions for the library's status codes; their names and meanings
come from the library."""
from . import _native


def status_name(status):
    """The library's name of a status code (STATUS_BAD_FORMAT, ...)."""
    name = _native.lib.oskeltStatusName(status)
    return name.decode() if name is not None else f"status {status}"


def status_text(status):
    """The library's sentence of what a status code means."""
    text = _native.lib.oskeltStatusText(status)
    return text.decode() if text is not None else "unknown status"


def describe(what, status):
    """A failed call worded as every front end words it: what failed, the
    library's sentence for the status and its name."""
    return f"{what}: {status_text(status)} ({status_name(status)})"


class OskeltError(Exception):
    """A call into libOskeltDec failed, or the binding refused a request the
    library would. `status` is the code, `status_name` its name
    (STATUS_BAD_FORMAT, ...), both as the library gives them; the message is
    the one sentence the tool, the gdk-pixbuf loader and the JavaScript
    interface give for the same failure.

    As in Pillow, a file that cannot be read raises an OSError (every class
    below but InvalidRequestError and OutOfMemoryError is one), and a request
    the image cannot serve (a frame it does not have, a size of 0) a
    ValueError."""

    def __init__(self, status, message):
        self.status = status
        self.status_name = status_name(status)
        super().__init__(message)


class InvalidRequestError(OskeltError, ValueError):
    """A frame, size or mode the image does not offer."""


class BadFormatError(OskeltError, OSError):
    """The bytes are not a well-formed Oskelt file."""


class NoHeaderError(OskeltError, OSError):
    """The bytes hold no header block: not an Oskelt file at all. The
    library reports this as STATUS_INVALID_REQUEST (the header it was asked
    for is not there); to a caller it is a file that cannot be read."""


class UnsupportedError(OskeltError, OSError):
    """A well-formed file or request that the library does not handle."""


class DecodeFailedError(OskeltError, OSError):
    """A coded picture did not decode (or the decoder could not be made, or
    the library failed in another way)."""


class OutOfMemoryError(OskeltError, MemoryError):
    """Memory ran out while the library decoded a frame."""


class TruncatedError(OskeltError, OSError):
    """The data ends before the blocks that were asked for."""


_BY_STATUS = {
    2: InvalidRequestError,
    3: BadFormatError,
    4: UnsupportedError,
    5: DecodeFailedError,
    7: TruncatedError,
    8: DecodeFailedError,
    9: OutOfMemoryError,
}


def check(status, what):
    """Raises the exception for a non-zero status: `what` failed, in the
    library's words."""
    if status != 0:
        raise _BY_STATUS.get(status, DecodeFailedError)(status, describe(what, status))
