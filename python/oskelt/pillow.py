"""Pillow plugin: Image.open() reads Oskelt files (by their OSKELT magic;
`.oskelt` is registered as the extension and image/x-oskelt as the type).

Importing this module registers the plugin. Frames are decoded lazily in
load(); draft() and thumbnail() make the library decode straight to the
smaller size instead of decoding full size and shrinking.

Errors follow Pillow's conventions: a file that cannot be read raises an
OSError (oskelt.TruncatedError, ...). With ImageFile.LOAD_TRUNCATED_IMAGES
set, a cut file shows the frames it holds whole (the library decodes a
frame whole or not at all): n_frames counts those, and a file cut inside
its first frame loads as a blank picture, as Pillow's own formats do.
EXIF, ICC profiles and XMP that the oskelt tool kept fill info["exif"],
info["icc_profile"] and info["xmp"]. Animations say info["loop"] = 0 (the format has no play count; viewers
repeat them), so a GIF or WebP saved from one loops too. verify() checks
that every frame's blocks are present and that every picture decodes.
"""
import ctypes
import math

import numpy
from PIL import Image, ImageFile

from .errors import TruncatedError
from .image import Image as OskeltImage
from .layouts import MODES

FORMAT = "OSKELT"
MAGIC = b"OSKELT"
_ANIMATED_TYPES = (3, 4)
RGBA = MODES["RGBA"][0]
# Extension blocks of the metadata the oskelt tool keeps, by Pillow's info
# keys: EXIF (a TIFF structure), an ICC profile, an XMP packet.
EXIF_TAG, ICC_TAG, XMP_TAG = 0x4558, 0x4943, 0x584D
# Side of the pictures verify() decodes to.
_VERIFY_SIDE = 64


def _accept(prefix):
    return prefix[:6] == MAGIC


class OskeltImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Oskelt image"
    # Everything is read in _open; later frames need no file.
    _close_exclusive_fp_after_loading = True

    def _open(self):
        self.oskelt_image = OskeltImage(self.fp.read())
        source = self.oskelt_image
        self._size = source.size
        self._set_mode("RGBA" if source.has_alpha else "RGB")
        self.n_frames = source.n_frames
        if ImageFile.LOAD_TRUNCATED_IMAGES:
            self.n_frames = max(1, source.frames_present())
        self.is_animated = self.n_frames > 1
        if source.image_type in _ANIMATED_TYPES:
            self.info["loop"] = 0
        self._read_metadata()
        self._frame = 0
        self._pending()
        # Frames decode into memory of their own, never a view of the file:
        # save() and the other calls that change the image need only load
        # it, where Pillow would first copy an image it takes for read-only
        # (the whole frame twice).
        self.readonly = 0

    def _read_metadata(self):
        # As Pillow's JPEG reader gives them: EXIF behind "Exif\0\0", which
        # Image.getexif() and the JPEG and WebP writers take as they are.
        for key, tag, prefix in (("exif", EXIF_TAG, b"Exif\x00\x00"),
                                 ("icc_profile", ICC_TAG, b""), ("xmp", XMP_TAG, b"")):
            try:
                data = self.oskelt_image.extension(tag)
            except OSError:  # a cut or damaged file: no metadata to give
                return
            if data:
                self.info[key] = prefix + data

    def _set_mode(self, mode):
        # A plain attribute up to Pillow 10.0, a read-only property after.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode

    def _pending(self):
        # A tile marks the frame as not yet decoded; load() consumes it.
        self.tile = [(FORMAT, (0, 0) + self.size, 0, None)]
        if self.oskelt_image.image_type in _ANIMATED_TYPES:
            try:
                self.info["duration"] = self.oskelt_image.delay(self._frame)
            except TruncatedError:
                if not ImageFile.LOAD_TRUNCATED_IMAGES:
                    raise
                self.info["duration"] = 0

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._frame = frame
        self._pending()

    def tell(self):
        return self._frame

    def draft(self, mode, size):
        """Chooses the decoded mode (RGB or RGBA) and a decoded size no
        smaller than `size` that keeps the aspect ratio. Returns
        (mode, box) when anything changed, box being the whole image in the
        new size, or None."""
        if not self.tile:
            return None  # already decoded
        changed = False
        if mode in ("RGB", "RGBA") and mode != self.mode:
            self._set_mode(mode)
            changed = True
        if size:
            width, height = self.oskelt_image.size
            scale = max(size[0] / width, size[1] / height)
            target = self.oskelt_image.size
            if scale < 1:
                target = (max(1, math.ceil(width * scale)), max(1, math.ceil(height * scale)))
            if target != self.size:
                self._size = target
                changed = True
        if not changed:
            return None
        self._pending()
        return self.mode, (0, 0) + self.size

    def decode_at(self, size):
        """Decodes every frame at exactly `size` (width, height) from now
        on, which draft() rounds to the next size that keeps the aspect."""
        self._size = (int(size[0]), int(size[1]))
        self._pending()

    def load(self):
        if self.tile:
            self.im = Image.core.new(self.mode, self.size)
            try:
                self._decode_into_image()
            except TruncatedError:
                if not ImageFile.LOAD_TRUNCATED_IMAGES:
                    raise
                # The frame is absent: a blank picture, as Pillow gives.
                self.im = Image.core.new(self.mode, self.size)
            self.readonly = 0
            self.tile = []
            if self._exclusive_fp and self._close_exclusive_fp_after_loading and self.fp:
                self.fp.close()
                self.fp = None
        return Image.Image.load(self)

    def _decode_into_image(self):
        rows = _row_addresses(self.im, self.size)
        source = self.oskelt_image
        if rows is not None and (self.mode == "RGBA" or not source.has_alpha):
            # Pillow keeps RGB and RGBA as four bytes a pixel; RGBA from the
            # library (A = 255 without an alpha picture) is that layout, so
            # the library writes straight into the image, or (an image
            # Pillow spread over several blocks) hands it over a band of
            # rows at a time, each row copied to its place.
            width, height = self.size
            first = int(rows[0])
            if numpy.array_equal(rows - first, numpy.arange(height, dtype=rows.dtype) * 4 * width):
                source._decode_to(first, 4 * width * height, self._frame, RGBA, width, height)
            else:
                source._decode_rgba_rows_to(rows, self._frame, width, height)
        else:
            pixels = source.decode(self._frame, mode=self.mode, size=self.size)
            self.frombytes(pixels)

    def verify(self):
        """Raises an OSError (oskelt.TruncatedError, BadFormatError,
        DecodeFailedError) unless every frame's blocks are present and every
        frame decodes. Frames are decoded at a small size: the coded
        pictures are decoded whole whatever the size, the scaling is what
        it saves. As with any Pillow image, open the file again to use it."""
        source = self.oskelt_image
        width, height = source.size
        scale = min(1.0, _VERIFY_SIDE / max(width, height))
        small = (max(1, round(width * scale)), max(1, round(height * scale)))
        for frame in range(source.n_frames):
            source.decode(frame, mode="RGBA", size=small)
        super().verify()


def _row_addresses(core, size):
    """The addresses of an image's rows (Pillow splits large images over
    several blocks), or None when Pillow does not tell them."""
    try:
        rows_address = dict(core.unsafe_ptrs)["image"]
    except (AttributeError, KeyError):
        return None
    if not rows_address:
        return None
    return numpy.ctypeslib.as_array((ctypes.c_size_t * size[1]).from_address(rows_address))


def register():
    Image.register_open(FORMAT, OskeltImageFile, _accept)
    Image.register_extensions(FORMAT, [".oskelt"])
    Image.register_mime(FORMAT, "image/x-oskelt")


register()
