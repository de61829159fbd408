#include "oskelt-frame.h"

#include <string.h>

/* No frame stays on screen for less than this, whatever the file says, so a
 * file of zero delays cannot make a viewer decode as fast as it can. */
enum { MIN_DISPLAY_DELAY_MS = 20 };

gboolean
oskelt_image_has_alpha (const OskeltImage *image)
{
    switch (image->info.imageType) {
    case IMAGE_TYPE_STILL_ALPHA:
    case IMAGE_TYPE_STILL_ALPHA_LEGACY:
    case IMAGE_TYPE_ANIMATED_ALPHA:
        return TRUE;
    default:
        return FALSE;
    }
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
    return oskelt_image_is_animation (image) ? image->info.frameCount : 1;
}

int
oskelt_display_delay (int stored_delay)
{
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
    if (length > G_MAXINT32) {
        g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                             "Oskelt file is larger than 2 GiB, which the decoder cannot read");
        return FALSE;
    }
    switch (oskeltParseHeader (data, (int32_t) length, &image->info)) {
    case STATUS_OK:
        break;
    case STATUS_TRUNCATED:
        set_corrupt (error, "Oskelt file is truncated: it ends inside its header");
        return FALSE;
    case STATUS_INVALID_REQUEST:
        set_corrupt (error, "Oskelt file has no header block");
        return FALSE;
    default:
        set_corrupt (error, "Not an Oskelt image: the magic or the header signature is wrong");
        return FALSE;
    }
    if (image->info.width <= 0 || image->info.height <= 0) {
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "Oskelt header gives an empty size (%dx%d)", image->info.width,
                     image->info.height);
        return FALSE;
    }
    if (oskelt_image_frame_count (image) <= 0) {
        set_corrupt (error, "Oskelt animation has no frames");
        return FALSE;
    }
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
    return full_size && (gint64) image->width * image->height >= OSKELT_THREADED_PIXELS ? 0 : 1;
}

ImageDecoder *
oskelt_image_new_decoder (const OskeltImage *image, GError **error)
{
    ImageDecoder *decoder = oskeltDecCreateWithThreads (image->info, decoder_threads (image));
    if (decoder == NULL)
        g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                             "The HEVC decoder for the Oskelt image could not be opened");
    return decoder;
}

GdkPixbuf *
oskelt_image_new_pixbuf (const OskeltImage *image, GError **error)
{
    GdkPixbuf *pixbuf = gdk_pixbuf_new (GDK_COLORSPACE_RGB, oskelt_image_has_alpha (image), 8,
                                        image->width, image->height);
    if (pixbuf == NULL)
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                     "Not enough memory for a %dx%d Oskelt image", image->width, image->height);
    return pixbuf;
}

static void
set_status_error (GError **error, int32_t status, int index)
{
    switch (status) {
    case STATUS_TRUNCATED:
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "Oskelt file is truncated: frame %d is incomplete", index);
        break;
    case STATUS_BAD_FORMAT:
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "Oskelt file is corrupt: a block up to frame %d is malformed", index);
        break;
    case STATUS_DECODE_FAILED:
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "Oskelt file is corrupt: a coded picture up to frame %d does not decode",
                     index);
        break;
    case STATUS_UNSUPPORTED:
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                     "Oskelt frame %d uses a coding feature the decoder does not support", index);
        break;
    case STATUS_INVALID_REQUEST:
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "Oskelt file has no frame %d", index);
        break;
    default:
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                     "Oskelt frame %d could not be decoded (status %d)", index, (int) status);
        break;
    }
}

/* The decoder writes rows without gaps; an RGB pixbuf pads each row to a
 * multiple of 4 bytes. Moving the rows out from the last one keeps every
 * row's source ahead of what has been written. */
static void
spread_rows (GdkPixbuf *pixbuf)
{
    guint8 *pixels = gdk_pixbuf_get_pixels (pixbuf);
    const gsize stride = (gsize) gdk_pixbuf_get_rowstride (pixbuf);
    const gsize row = (gsize) gdk_pixbuf_get_width (pixbuf) * (gsize) gdk_pixbuf_get_n_channels (pixbuf);
    if (stride == row)
        return;
    for (gsize r = (gsize) gdk_pixbuf_get_height (pixbuf); r-- > 1;)
        memmove (pixels + r * stride, pixels + r * row, row);
}

gboolean
oskelt_image_decode (const OskeltImage *image, ImageDecoder *decoder, int index,
                     GdkPixbuf *pixbuf, int *delay, GError **error)
{
    gsize length = 0;
    const guint8 *data = g_bytes_get_data (image->file, &length);
    OutputImage out = {
        gdk_pixbuf_get_pixels (pixbuf), 0, gdk_pixbuf_get_width (pixbuf),
        gdk_pixbuf_get_height (pixbuf), oskelt_image_has_alpha (image) ? RGBA : RGB24, 0
    };
    const int32_t status = oskeltDecodeImage (decoder, data, (int32_t) length, index, &out);
    if (status != STATUS_OK) {
        set_status_error (error, status, index);
        return FALSE;
    }
    spread_rows (pixbuf);
    *delay = out.delay;
    return TRUE;
}
