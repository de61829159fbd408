/* gdk-pixbuf loader module for Oskelt images. Bytes are gathered as they
 * arrive; the size callback is answered as soon as the header is in, and the
 * image is decoded once, when the last byte is, straight to the size asked
 * for: a thumbnail never costs a full-size frame. Animations become an
 * OskeltAnimation whose iterators decode the later frames as they come due. */
#include <string.h>

#include <OskeltDec/OskeltFormat.h>

#include "oskelt-animation.h"
#include "oskelt-frame.h"

typedef struct {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    GByteArray *bytes;   /* the file so far */
    gboolean sized;      /* the size callback has been answered */
    guint next_parse_at; /* bytes to wait for before parsing the header again */
    int width, height;   /* the size it asked for */
    gboolean failed;     /* the data was refused on the way in */
} OskeltContext;

static const char oskelt_magic[OSKELT_MAGIC_LENGTH] = OSKELT_MAGIC;

static void
oskelt_context_free (OskeltContext *context)
{
    if (context->bytes != NULL)
        g_byte_array_unref (context->bytes);
    g_free (context);
}

static gpointer
oskelt_begin_load (GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                   GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error)
{
    (void) error;
    OskeltContext *context = g_new0 (OskeltContext, 1);
    context->size_func = size_func;
    context->prepared_func = prepared_func;
    context->updated_func = updated_func;
    context->user_data = user_data;
    context->bytes = g_byte_array_new ();
    return context;
}

/* Asks the size callback, once the header can be read, what size to decode to. */
static void
answer_size (OskeltContext *context, const ImageInfo *info)
{
    context->width = info->width;
    context->height = info->height;
    if (context->size_func != NULL)
        context->size_func (&context->width, &context->height, context->user_data);
    context->sized = TRUE;
}

static gboolean
oskelt_load_increment (gpointer data, const guchar *buf, guint size, GError **error)
{
    OskeltContext *context = data;
    g_byte_array_append (context->bytes, buf, size);
    const guint have = context->bytes->len;
    if (memcmp (context->bytes->data, oskelt_magic, MIN (have, sizeof oskelt_magic)) != 0) {
        g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                             "Not an Oskelt file: it does not start with OSKELT");
        context->failed = TRUE;
        return FALSE;
    }
    if (!context->sized && have >= context->next_parse_at && have <= G_MAXINT32) {
        /* The parse walks from the file's start: past the first few KiB
         * (where the header of every file we write lies) it is tried again
         * only once the data has grown by half, so blocks ahead of the
         * header cost time in proportion to their length, not its square. */
        context->next_parse_at = have < 4096 ? have + 1 : have + have / 2;
        ImageInfo info;
        memset (&info, 0, sizeof info);
        /* Anything but a complete header waits for the end of the data,
         * where a wrong one is reported. */
        if (oskeltParseHeader (context->bytes->data, (int32_t) have, &info) == STATUS_OK &&
            info.width > 0 && info.height > 0)
            answer_size (context, &info);
    }
    return TRUE;
}

static void
notify_complete (OskeltContext *context, GdkPixbuf *pixbuf, GdkPixbufAnimation *animation)
{
    if (context->prepared_func != NULL)
        context->prepared_func (pixbuf, animation, context->user_data);
    if (context->updated_func != NULL)
        context->updated_func (pixbuf, 0, 0, gdk_pixbuf_get_width (pixbuf),
                               gdk_pixbuf_get_height (pixbuf), context->user_data);
}

/* Says which frame of a file that lacks some is the first one missing or
 * broken, as `oskelt info` and `oskelt decode` say it. */
static void
set_missing_frames_error (ImageDecoder *decoder, const guint8 *data, gsize length, int frames,
                          int32_t last_status, GError **error)
{
    int present = 0;
    int32_t status = STATUS_OK;
    while (present < frames - 1 &&
           (status = oskeltCanDecode (decoder, data, (int32_t) length, present)) == STATUS_OK)
        present++;
    if (status == STATUS_OK)
        status = last_status;
    if (status == STATUS_TRUNCATED && present > 0)
        g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                     "Oskelt image: the header promises %d frame%s but the file holds %d", frames,
                     frames == 1 ? "" : "s", present);
    else
        oskelt_set_frame_error (error, status, present);
}

/* Frame 0 of a complete file, once every frame's blocks are known to be in
 * it: an animation shows its later frames long after loading ends. */
static GdkPixbuf *
decode_first_frame (const OskeltImage *image, int *delay, GError **error)
{
    const int frames = oskelt_image_frame_count (image);
    gsize length = 0;
    const guint8 *data = g_bytes_get_data (image->file, &length);
    ImageDecoder *decoder = oskelt_image_new_decoder (image, error);
    if (decoder == NULL)
        return NULL;
    GdkPixbuf *pixbuf = NULL;
    const int32_t status = oskeltCanDecode (decoder, data, (int32_t) length, frames - 1);
    if (status != STATUS_OK)
        set_missing_frames_error (decoder, data, length, frames, status, error);
    else
        pixbuf = oskelt_image_new_pixbuf (image, error);
    if (pixbuf != NULL && !oskelt_image_decode (image, decoder, 0, pixbuf, delay, error))
        g_clear_object (&pixbuf);
    oskeltDecDestroy (decoder);
    return pixbuf;
}

static gboolean
decode_complete_file (OskeltContext *context, GBytes *file, GError **error)
{
    OskeltImage image = { NULL, { 0 }, 0, 0 };
    if (!oskelt_image_parse (&image, file, error))
        return FALSE;
    if (!context->sized)
        answer_size (context, &image.info);
    if (context->width <= 0 || context->height <= 0) {
        /* The caller wanted the size only (gdk_pixbuf_get_file_info). */
        g_bytes_unref (image.file);
        return TRUE;
    }
    image.width = context->width;
    image.height = context->height;

    int delay = 0;
    GdkPixbuf *pixbuf = decode_first_frame (&image, &delay, error);
    if (pixbuf == NULL) {
        g_bytes_unref (image.file);
        return FALSE;
    }
    if (oskelt_image_frame_count (&image) > 1) {
        OskeltAnimation *animation = oskelt_animation_new (&image, g_object_ref (pixbuf), delay);
        notify_complete (context, pixbuf, GDK_PIXBUF_ANIMATION (animation));
        g_object_unref (animation);
    } else {
        notify_complete (context, pixbuf, NULL);
        g_bytes_unref (image.file);
    }
    g_object_unref (pixbuf);
    return TRUE;
}

static gboolean
oskelt_stop_load (gpointer data, GError **error)
{
    OskeltContext *context = data;
    gboolean ok = FALSE;
    if (context->failed) {
        g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                             "Not an Oskelt file");
    } else {
        GBytes *file = g_byte_array_free_to_bytes (g_steal_pointer (&context->bytes));
        ok = decode_complete_file (context, file, error);
        g_bytes_unref (file);
    }
    oskelt_context_free (context);
    return ok;
}

G_MODULE_EXPORT void fill_vtable (GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info (GdkPixbufFormat *info);

/* The library's own lines are about damaged files, which the loader reports
 * through its GErrors anyway: they go to GLib's log as debug messages of the
 * "oskelt" domain, never to the host's standard output. */
static void
log_library_line (void *cookie, const char *line)
{
    size_t length = strlen (line);
    (void) cookie;
    if (length > 0 && line[length - 1] == '\n')
        length--;
    g_log ("oskelt", G_LOG_LEVEL_DEBUG, "%.*s", (int) length, line);
}

G_MODULE_EXPORT void
fill_vtable (GdkPixbufModule *module)
{
    static const OskeltLogger logger = { NULL, log_library_line };
    oskeltSetLogger (&logger);
    module->begin_load = oskelt_begin_load;
    module->stop_load = oskelt_stop_load;
    module->load_increment = oskelt_load_increment;
}

G_MODULE_EXPORT void
fill_info (GdkPixbufFormat *info)
{
    static GdkPixbufModulePattern signature[] = {
        { (char *) "OSKELT", (char *) "      ", 100 },
        { NULL, NULL, 0 }
    };
    static gchar *mime_types[] = { (gchar *) "image/x-oskelt", NULL };
    static gchar *extensions[] = { (gchar *) "oskelt", NULL };

    info->name = (gchar *) "oskelt";
    info->signature = signature;
    info->description = (gchar *) "Oskelt image";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = (gchar *) "other";
}
