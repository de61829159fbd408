"""Exceptions for the library's status codes."""

STATUS_NAMES = {
    0: "STATUS_OK",
    2: "STATUS_INVALID_REQUEST",
    3: "STATUS_BAD_FORMAT",
    4: "STATUS_UNSUPPORTED",
    5: "STATUS_DECODE_FAILED",
    7: "STATUS_TRUNCATED",
    8: "STATUS_CODEC_FAILED",
}


class OskeltError(Exception):
    """A call into libOskeltDec failed. `status` is the code, `status_name`
    its name (STATUS_BAD_FORMAT, ...).

    As in Pillow, a file that cannot be read raises an OSError (every class
    below but InvalidRequestError is one), and a request the image cannot
    serve (a frame it does not have, a size of 0) a ValueError."""

    def __init__(self, status, message):
        self.status = status
        self.status_name = STATUS_NAMES.get(status, f"status {status}")
        super().__init__(f"{message}: {self.status_name}")


class InvalidRequestError(OskeltError, ValueError):
    """A frame, size or mode the image does not offer."""


class BadFormatError(OskeltError, OSError):
    """The bytes are not a well-formed Oskelt file."""


class UnsupportedError(OskeltError, OSError):
    """A well-formed file or request that the library does not handle."""


class DecodeFailedError(OskeltError, OSError):
    """A coded picture did not decode (or the decoder could not be made, or
    the library failed in another way)."""


class TruncatedError(OskeltError, OSError):
    """The data ends before the blocks that were asked for."""


_BY_STATUS = {
    2: InvalidRequestError,
    3: BadFormatError,
    4: UnsupportedError,
    5: DecodeFailedError,
    7: TruncatedError,
    8: DecodeFailedError,
}


def check(status, message):
    """Raises the exception for a non-zero status."""
    if status != 0:
        raise _BY_STATUS.get(status, DecodeFailedError)(status, message)
