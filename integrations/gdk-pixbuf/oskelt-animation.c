/*
 * Plays an Oskelt image through gdk-pixbuf's animation interface. The animation object holds the
 * file, the output size and the decoded frame 0, and does not change once built, so its iterators
 * share it by reference. Each iterator has its own clock, decoder and pixbufs: advance compares
 * the caller's time with the end of the shown frame's delay, show_frame decodes the next frame and
 * swaps it in, and get_delay_time tells the caller how long to wait. A frame that fails to decode
 * ends the playback with the last good picture still shown.
 */
#include "oskelt-animation.h"

struct _OskeltAnimation {
    GdkPixbufAnimation parent_instance;
    OskeltImage image;
    GdkPixbuf *first_frame; /* frame 0, also the static image */
    int first_delay;        /* display delay of frame 0, ms */
};

struct _OskeltAnimationIter {
    GdkPixbufAnimationIter parent_instance;
    OskeltAnimation *animation;
    ImageDecoder *decoder; /* made when the second frame comes due */
    int frame;             /* index of the frame shown */
    gint64 frame_start;    /* when it was first due, ms */
    int frame_delay;       /* how long it stays, ms */
    gint64 position;       /* time of the last advance, ms */
    gboolean stopped;      /* a frame failed: the last good one stays */
    GdkPixbuf *shown;
    GdkPixbuf *spare;      /* the frame shown before, reused when nobody else holds it */
};

G_DEFINE_TYPE (OskeltAnimation, oskelt_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE (OskeltAnimationIter, oskelt_animation_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

/* GdkPixbufAnimation's time arguments are GTimeVal, which GLib deprecates. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static gint64
time_ms (const GTimeVal *time)
{
    if (time == NULL)
        return g_get_real_time () / 1000;
    /* The cast comes before the multiplication, since a 32-bit tv_sec would overflow in
       milliseconds. 12 s and 345678 us give 12345. */
    return (gint64) time->tv_sec * 1000 + time->tv_usec / 1000;
}
G_GNUC_END_IGNORE_DEPRECATIONS

OskeltAnimation *
oskelt_animation_new (OskeltImage *image, GdkPixbuf *first_frame, int first_delay)
{
    OskeltAnimation *animation = g_object_new (OSKELT_TYPE_ANIMATION, NULL);
    /* The struct copy moves the file reference here. Clearing the source leaves one owner, so the
       caller must not unref the file afterwards. */
    animation->image = *image;
    image->file = NULL;
    animation->first_frame = first_frame;
    animation->first_delay = oskelt_display_delay (first_delay);
    return animation;
}

static void
oskelt_animation_finalize (GObject *object)
{
    OskeltAnimation *animation = OSKELT_ANIMATION (object);
    /* Each iterator holds a reference to the animation, so this runs only once the last of them is
       gone. */
    g_clear_pointer (&animation->image.file, g_bytes_unref);
    g_clear_object (&animation->first_frame);
    G_OBJECT_CLASS (oskelt_animation_parent_class)->finalize (object);
}

static gboolean
oskelt_animation_is_static_image (GdkPixbufAnimation *animation)
{
    return oskelt_image_frame_count (&OSKELT_ANIMATION (animation)->image) <= 1;
}

static GdkPixbuf *
oskelt_animation_get_static_image (GdkPixbufAnimation *animation)
{
    /* The caller borrows this pixbuf; no reference is added for it. */
    return OSKELT_ANIMATION (animation)->first_frame;
}

static void
oskelt_animation_get_size (GdkPixbufAnimation *animation, int *width, int *height)
{
    const OskeltImage *image = &OSKELT_ANIMATION (animation)->image;
    if (width != NULL)
        *width = image->width;
    if (height != NULL)
        *height = image->height;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static GdkPixbufAnimationIter *
oskelt_animation_get_iter (GdkPixbufAnimation *animation, const GTimeVal *start_time)
{
    OskeltAnimation *self = OSKELT_ANIMATION (animation);
    OskeltAnimationIter *iter = g_object_new (OSKELT_TYPE_ANIMATION_ITER, NULL);
    iter->animation = g_object_ref (self);
    iter->frame = 0;
    /* Both times start equal, so the whole delay of frame 0 still lies ahead. No decoder is made
       here: frame 0 is already decoded, and an iterator that stays on it needs none. */
    iter->frame_start = iter->position = time_ms (start_time);
    iter->frame_delay = self->first_delay;
    iter->shown = g_object_ref (self->first_frame);
    return GDK_PIXBUF_ANIMATION_ITER (iter);
}
G_GNUC_END_IGNORE_DEPRECATIONS

static void
oskelt_animation_class_init (OskeltAnimationClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS (klass);
    GdkPixbufAnimationClass *animation_class = GDK_PIXBUF_ANIMATION_CLASS (klass);
    object_class->finalize = oskelt_animation_finalize;
    animation_class->is_static_image = oskelt_animation_is_static_image;
    animation_class->get_static_image = oskelt_animation_get_static_image;
    animation_class->get_size = oskelt_animation_get_size;
    animation_class->get_iter = oskelt_animation_get_iter;
}

static void
oskelt_animation_init (OskeltAnimation *animation)
{
    (void) animation;
}

/* ---- iterator ---- */

static void
oskelt_animation_iter_finalize (GObject *object)
{
    OskeltAnimationIter *iter = OSKELT_ANIMATION_ITER (object);
    /* Still NULL if the iterator did not get past frame 0. The animation is released last, as its
       image holds the file bytes the decoder was fed from. */
    g_clear_pointer (&iter->decoder, oskeltDecDestroy);
    g_clear_object (&iter->shown);
    g_clear_object (&iter->spare);
    g_clear_object (&iter->animation);
    G_OBJECT_CLASS (oskelt_animation_iter_parent_class)->finalize (object);
}

static gboolean
iter_is_moving (const OskeltAnimationIter *iter)
{
    return !iter->stopped && oskelt_image_frame_count (&iter->animation->image) > 1;
}

static int
oskelt_animation_iter_get_delay_time (GdkPixbufAnimationIter *animation_iter)
{
    OskeltAnimationIter *iter = OSKELT_ANIMATION_ITER (animation_iter);
    /* To gdk-pixbuf's callers -1 means that the picture stays for good, so they set no further
       timer. */
    if (!iter_is_moving (iter))
        return -1;
    /* Counted from the last advance, not from the present moment. A frame due at 100 ms for 50 ms,
       asked about after an advance at 120 ms, has 100 + 50 - 120 = 30 ms left. */
    return (int) CLAMP (iter->frame_start + iter->frame_delay - iter->position, 0, G_MAXINT);
}

static GdkPixbuf *
oskelt_animation_iter_get_pixbuf (GdkPixbufAnimationIter *animation_iter)
{
    /* Borrowed by the caller. The next successful advance makes this pixbuf the spare and the one
       after may decode over it, so a caller that keeps it longer must take its own reference. */
    return OSKELT_ANIMATION_ITER (animation_iter)->shown;
}

static gboolean
oskelt_animation_iter_on_currently_loading_frame (GdkPixbufAnimationIter *animation_iter)
{
    (void) animation_iter;
    return FALSE; /* every frame is in memory before the animation exists */
}

/* A pixbuf to decode the next frame into: the spare one when only this
 * iterator holds it (a caller may keep the frames it was given), else new. */
static GdkPixbuf *
take_target (OskeltAnimationIter *iter, GError **error)
{
    GdkPixbuf *target = g_steal_pointer (&iter->spare);
    /* Frame 0's pixbuf fails this test because the animation holds it too, so the shared static
       image is not painted over. Frames 1 and 2 therefore get new pixbufs, and frame 3 can reuse
       that of frame 1. */
    if (target != NULL && G_OBJECT (target)->ref_count == 1)
        return target;
    g_clear_object (&target);
    return oskelt_image_new_pixbuf (&iter->animation->image, error);
}

static gboolean
show_frame (OskeltAnimationIter *iter, int frame, int *delay)
{
    const OskeltImage *image = &iter->animation->image;
    GError *error = NULL;
    GdkPixbuf *target = NULL;

    /* The first frame asked of this decoder is frame 1, as frame 0 came with the animation. The
       decoder is then kept for the iterator's whole life. */
    if (iter->decoder == NULL)
        iter->decoder = oskelt_image_new_decoder (image, &error);
    if (iter->decoder != NULL)
        target = take_target (iter, &error);
    if (target != NULL && !oskelt_image_decode (image, iter->decoder, frame, target, delay, &error))
        g_clear_object (&target);
    /* Each step that can leave target NULL has set error, so error->message can be read here. The
       shown pixbuf has not been touched. */
    if (target == NULL) {
        g_warning ("Oskelt animation stops before frame %d: %s", frame, error->message);
        g_error_free (error);
        return FALSE;
    }
    /* take_target emptied the spare slot, so nothing is leaked by overwriting it. Both lines move
       references without adding any. */
    iter->spare = iter->shown;
    iter->shown = target;
    return TRUE;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
static gboolean
oskelt_animation_iter_advance (GdkPixbufAnimationIter *animation_iter, const GTimeVal *current_time)
{
    OskeltAnimationIter *iter = OSKELT_ANIMATION_ITER (animation_iter);
    const gint64 now = time_ms (current_time);
    int delay = 0;

    /* Without this, now - frame_start could stay negative and the frame would freeze until the
       clock caught up again. */
    if (now < iter->position)
        iter->frame_start = now; /* the clock went back: show this frame afresh */
    /* Stored before the early return, so get_delay_time is right even when the frame does not
       change. */
    iter->position = now;
    if (!iter_is_moving (iter) || now - iter->frame_start < iter->frame_delay)
        return FALSE;

    /* The count is at least 2 here, by iter_is_moving. With 3 frames the order is 0, 1, 2, 0. */
    const int next = (iter->frame + 1) % oskelt_image_frame_count (&iter->animation->image);
    if (!show_frame (iter, next, &delay)) {
        iter->stopped = TRUE;
        return FALSE;
    }
    iter->frame = next;
    /* Adds the old frame's delay, so it must come before frame_delay is replaced. Counting from
       the due time keeps late calls from adding up: a frame due at 0 for 100 ms and advanced at
       120 puts the next at 100, and if that lasts 50 ms, 30 remain. Advanced at 400 instead, it
       would be 300 ms behind, so it starts at 400. */
    iter->frame_start += iter->frame_delay;
    iter->frame_delay = oskelt_display_delay (delay);
    /* Frames are decoded one after the other, never skipped: a viewer that
     * fell behind sees the next frame for its whole delay from now on. */
    if (now - iter->frame_start >= iter->frame_delay)
        iter->frame_start = now;
    return TRUE;
}
G_GNUC_END_IGNORE_DEPRECATIONS

static void
oskelt_animation_iter_class_init (OskeltAnimationIterClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS (klass);
    GdkPixbufAnimationIterClass *iter_class = GDK_PIXBUF_ANIMATION_ITER_CLASS (klass);
    object_class->finalize = oskelt_animation_iter_finalize;
    iter_class->get_delay_time = oskelt_animation_iter_get_delay_time;
    iter_class->get_pixbuf = oskelt_animation_iter_get_pixbuf;
    iter_class->on_currently_loading_frame = oskelt_animation_iter_on_currently_loading_frame;
    iter_class->advance = oskelt_animation_iter_advance;
}

/* GObject hands out zeroed instances, so decoder and spare start as NULL and stopped as FALSE;
   get_iter fills in the rest. */
static void
oskelt_animation_iter_init (OskeltAnimationIter *iter)
{
    (void) iter;
}
