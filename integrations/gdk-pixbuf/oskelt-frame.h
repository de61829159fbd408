/* Decoding one Oskelt frame into a GdkPixbuf through the library's public
 * interface, and the error messages the loader gives for its statuses. */
#ifndef OSKELT_PIXBUF_FRAME_H
#define OSKELT_PIXBUF_FRAME_H

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <OskeltDec/OskeltDec.h>

G_BEGIN_DECLS

/* The whole file, its header and the size frames are decoded to. */
typedef struct {
    GBytes *file;
    ImageInfo info;
    int width;
    int height;
} OskeltImage;

gboolean oskelt_image_has_alpha (const OskeltImage *image);
gboolean oskelt_image_is_animation (const OskeltImage *image);
/* Frames a viewer can show: the frame count of an animation, 1 otherwise. */
int oskelt_image_frame_count (const OskeltImage *image);

/* Parses the header of the file. On failure sets error and returns FALSE. */
gboolean oskelt_image_parse (OskeltImage *image, GBytes *file, GError **error);

/* An image decoder for the image, or NULL with error set. Images of at
 * least 2 megapixels decoded at their own size get a decoder with a thread
 * per processor core; the pixels are the same either way. */
ImageDecoder *oskelt_image_new_decoder (const OskeltImage *image, GError **error);

/* The most pixels a decode may make, as libavif's imageSizeLimit: a header
 * costs a few bytes, the pixbuf it asks for gigabytes. OSKELT_MAX_PIXELS in
 * the environment sets it (0: no limit). */
#define OSKELT_DEFAULT_PIXEL_LIMIT ((gint64) 16384 * 16384)
gint64 oskelt_pixel_limit (void);

/* The longest side the library decodes a frame to. */
#define OSKELT_MAX_SIDE 65534

/* A pixbuf of the output size: RGBA when the image has alpha, RGB otherwise;
 * refused (NULL with error set) above the pixel limit or with a side the
 * library never decodes to. */
GdkPixbuf *oskelt_image_new_pixbuf (const OskeltImage *image, GError **error);

/* Decodes frame `index` into `pixbuf` (made by oskelt_image_new_pixbuf) and
 * stores the frame's delay (as stored; 0 for a still) in `delay`. On failure
 * the pixbuf holds no complete frame: the caller must not show it. */
gboolean oskelt_image_decode (const OskeltImage *image, ImageDecoder *decoder, int index,
                              GdkPixbuf *pixbuf, int *delay, GError **error);

/* Sets error for a failed library call, worded as the oskelt tool, the
 * Python package and the JavaScript interface word it: "Oskelt image: ",
 * what failed, then the library's sentence for the status and its name.
 * The error code follows from the status. */
void oskelt_set_status_error (GError **error, int32_t status, const char *what);
/* The same for frame `index`, which did not decode. */
void oskelt_set_frame_error (GError **error, int32_t status, int index);

/* How long a frame with the stored delay stays on screen, in milliseconds. */
int oskelt_display_delay (int stored_delay);

G_END_DECLS

#endif
