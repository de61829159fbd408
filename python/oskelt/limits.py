"""The most pixels one decode may make, as libavif's imageSizeLimit: a header
of a few bytes can ask for gigabytes. Read from OSKELT_MAX_PIXELS (as the
oskelt tool and the gdk-pixbuf loader do) when set, else 16384 * 16384;
assign MAX_PIXELS (None or 0 for no limit) to change it in a program."""
import os


def _from_environment():
    text = os.environ.get("OSKELT_MAX_PIXELS", "")
    try:
        value = int(text)
    except ValueError:
        return DEFAULT_MAX_PIXELS
    return value if value >= 0 else DEFAULT_MAX_PIXELS


DEFAULT_MAX_PIXELS = 16384 * 16384
# The longest side the library decodes a frame to; a larger one it can never
# serve (STATUS_UNSUPPORTED).
MAX_SIDE = 65534
MAX_PIXELS = _from_environment()
