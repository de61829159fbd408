/*
 * Takes a complete file held in memory to decoded pixbufs through the library's C interface.
 * oskelt_image_parse comes first and fills the OskeltImage record that the other functions read;
 * the caller may then replace its width and height with the size wanted, before it makes a decoder
 * and a pixbuf. oskelt_image_decode joins the two and writes one frame per call. Failures come
 * back as GErrors, with library statuses mapped to gdk-pixbuf error codes in
 * oskelt_set_status_error.
 */
#include "oskelt-frame.h"

#include <string.h>

/* No frame stays on screen for less than this, whatever the file says, so a
 * file of zero delays cannot make a viewer decode as fast as it can. */
enum { MIN_DISPLAY_DELAY_MS = 20 };

gboolean
oskelt_image_has_alpha (const OskeltImage *image)
{
    /* This answer picks both the pixbuf's channel count and the decoder's output format, so the
       two agree: 4 bytes a pixel with alpha, 3 without. */
    return oskeltImageTypeHasAlpha (image->info.imageType) != 0;
}

gboolean
oskelt_image_is_animation (const OskeltImage *image)
{
    return image->info.imageType == IMAGE_TYPE_ANIMATED ||
           image->info.imageType == IMAGE_TYPE_ANIMATED_ALPHA;
}

int
oskelt_image_frame_count (const OskeltImage *image)
{
    /* A still header stores no frame count, so info.frameCount is read for animations only. That
       count can be 0, which oskelt_image_parse refuses. */
    return oskelt_image_is_animation (image) ? image->info.frameCount : 1;
}

int
oskelt_display_delay (int stored_delay)
{
    /* Stored delays of 0 and 10 both give 20, while 30 stays 30. */
    return MAX (stored_delay, MIN_DISPLAY_DELAY_MS);
}

static void
set_corrupt (GError **error, const char *message)
{
    g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, message);
}

gboolean
oskelt_image_parse (OskeltImage *image, GBytes *file, GError **error)
{
    gsize length = 0;
    const guint8 *data = g_bytes_get_data (file, &length);

    memset (&image->info, 0, sizeof image->info);
    /* Must precede the cast below: a length of 3 GiB (3221225472) would turn negative as an
       int32_t. */
    if (length > G_MAXINT32) {
        g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                             "Oskelt file is larger than 2 GiB, which the decoder cannot read");
        return FALSE;
    }
    const int32_t status = oskeltParseHeader (data, (int32_t) length, &image->info);
    /* During parsing this status gets a sentence of its own; the error code is the same one
       oskelt_set_status_error would choose. */
    if (status == STATUS_INVALID_REQUEST) {
        set_corrupt (error, "Oskelt image: no header block found");
        return FALSE;
    }
    if (status != STATUS_OK) {
        oskelt_set_status_error (error, status, "header refused");
        return FALSE;
    }
    if (image->info.width <= 0 || image->info.height <= 0) {
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "Oskelt image: the image has no pixels (%dx%d)", image->info.width,
                     image->info.height);
        return FALSE;
    }
    /* Only an animation can fail here. Callers rely on it when they ask for frame `frames - 1`,
       which must not be negative. */
    if (oskelt_image_frame_count (image) <= 0) {
        set_corrupt (error, "Oskelt image: frame 0 does not exist (the image has 0 frames)");
        return FALSE;
    }
    /* The reference is taken once every check has passed, so a failed parse leaves the caller
       nothing to release, although info may already be overwritten. */
    image->file = g_bytes_ref (file);
    image->width = image->info.width;
    image->height = image->info.height;
    return TRUE;
}

/* A viewer opening a large image at its own size waits for it: the decoder
 * then works on every processor core. Loads at another size (thumbnailers,
 * which may run many at once, each on a thread of its own) and small images
 * keep to the calling thread. */
#define OSKELT_THREADED_PIXELS (2000 * 1000)

static int32_t
decoder_threads (const OskeltImage *image)
{
    const gboolean full_size =
        image->width == image->info.width && image->height == image->info.height;
    /* 0 asks for a thread per core, 1 keeps to the calling thread: 2000x1000 at full size gives 0,
       1999x1000 gives 1. The product is 64-bit because the loader makes its decoder before
       oskelt_image_new_pixbuf checks the sides, and 24-bit sides can overflow an int. */
    return full_size && (gint64) image->width * image->height >= OSKELT_THREADED_PIXELS ? 0 : 1;
}

ImageDecoder *
oskelt_image_new_decoder (const OskeltImage *image, GError **error)
{
    /* The caller owns the decoder and releases it with oskeltDecDestroy. */
    ImageDecoder *decoder = oskeltDecCreateWithThreads (image->info, decoder_threads (image));
    if (decoder == NULL)
        g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                             "Oskelt image: the image decoder could not be created");
    return decoder;
}

gint64
oskelt_pixel_limit (void)
{
    const char *text = g_getenv ("OSKELT_MAX_PIXELS");
    if (text != NULL && *text != '\0') {
        char *end = NULL;
        const gint64 value = g_ascii_strtoll (text, &end, 10);
        /* The whole text must be a number that is not negative: "16k" stops at the k and, like
           "-1", falls back to the default limit. */
        if (end != NULL && *end == '\0' && value >= 0)
            return value;
    }
    return OSKELT_DEFAULT_PIXEL_LIMIT;
}

GdkPixbuf *
oskelt_image_new_pixbuf (const OskeltImage *image, GError **error)
{
    /* Checked apart from the pixel count, since a thin image passes that one: 70000x10 is only
       700000 pixels. */
    if (image->width > OSKELT_MAX_SIDE || image->height > OSKELT_MAX_SIDE) {
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                     "Oskelt image: the size %dx%d is too large: frames are decoded with sides up"
                     " to %d",
                     image->width, image->height, OSKELT_MAX_SIDE);
        return NULL;
    }
    const gint64 limit = oskelt_pixel_limit ();
    /* The default limit is 268435456 pixels, so 20000x20000 (400 million) is refused before memory
       is requested. The cast keeps the product from overflowing an int. */
    if (limit > 0 && (gint64) image->width * image->height > limit) {
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                     "Oskelt image: the size %dx%d is too large: more than the limit of "
                     "%" G_GINT64_FORMAT " pixels (OSKELT_MAX_PIXELS raises it)",
                     image->width, image->height, limit);
        return NULL;
    }
    GdkPixbuf *pixbuf = gdk_pixbuf_new (GDK_COLORSPACE_RGB, oskelt_image_has_alpha (image), 8,
                                        image->width, image->height);
    /* gdk_pixbuf_new reports failure by NULL alone, so the error is set here. */
    if (pixbuf == NULL)
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                     "Not enough memory for a %dx%d Oskelt image", image->width, image->height);
    return pixbuf;
}

void
oskelt_set_status_error (GError **error, int32_t status, const char *what)
{
    int code;
    /* Damaged data, unsupported content and lack of memory get separate codes, so a host can tell
       them apart. A status not listed, such as STATUS_CODEC_FAILED, becomes the general failure. */
    switch (status) {
    case STATUS_TRUNCATED:
    case STATUS_BAD_FORMAT:
    case STATUS_DECODE_FAILED:
    case STATUS_INVALID_REQUEST:
        code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
        break;
    case STATUS_UNSUPPORTED:
        code = GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION;
        break;
    case STATUS_OUT_OF_MEMORY:
        code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        break;
    default:
        code = GDK_PIXBUF_ERROR_FAILED;
        break;
    }
    /* The fallbacks keep a NULL away from %s when the library has no name or sentence for the
       status. */
    const char *name = oskeltStatusName (status);
    const char *text = oskeltStatusText (status);
    g_set_error (error, GDK_PIXBUF_ERROR, code, "Oskelt image: %s: %s (%s)", what,
                 text != NULL ? text : "unknown status", name != NULL ? name : "?");
}

void
oskelt_set_frame_error (GError **error, int32_t status, int index)
{
    /* The longest text, with an 11-character index, takes 39 bytes including its terminating zero. */
    char what[48];
    g_snprintf (what, sizeof what, "frame %d could not be decoded", index);
    oskelt_set_status_error (error, status, what);
}

gboolean
oskelt_image_decode (const OskeltImage *image, ImageDecoder *decoder, int index,
                     GdkPixbuf *pixbuf, int *delay, GError **error)
{
    gsize length = 0;
    const guint8 *data = g_bytes_get_data (image->file, &length);
    /* The pixbuf's rows, padded to a multiple of 4 bytes for RGB, take the
     * pixels directly. */
    SizedOutputImage out = {
        gdk_pixbuf_get_pixels (pixbuf),
        gdk_pixbuf_get_byte_length (pixbuf),
        (size_t) gdk_pixbuf_get_rowstride (pixbuf),
        gdk_pixbuf_get_width (pixbuf),
        gdk_pixbuf_get_height (pixbuf),
        oskelt_image_has_alpha (image) ? RGBA : RGB24,
        0
    };
    /* Size and stride in `out` are the pixbuf's own, so the frame is scaled to the buffer it is
       written to. An RGB row 5 pixels wide holds 15 bytes of pixels and has a stride of 16. */
    const int32_t status = oskeltDecodeImageInto (decoder, data, length, index, &out);
    /* `delay` is written on success only; after a failure the caller's value stands. */
    if (status != STATUS_OK) {
        oskelt_set_frame_error (error, status, index);
        return FALSE;
    }
    *delay = out.delay;
    return TRUE;
}
