/* An Oskelt animation as a GdkPixbufAnimation. Frames are predicted from
 * earlier ones, so each iterator owns an image decoder and decodes frame
 * after frame as they come due, starting over at the first after the last. */
#ifndef OSKELT_PIXBUF_ANIMATION_H
#define OSKELT_PIXBUF_ANIMATION_H

#include "oskelt-frame.h"

G_BEGIN_DECLS

#define OSKELT_TYPE_ANIMATION (oskelt_animation_get_type ())
G_DECLARE_FINAL_TYPE (OskeltAnimation, oskelt_animation, OSKELT, ANIMATION, GdkPixbufAnimation)

#define OSKELT_TYPE_ANIMATION_ITER (oskelt_animation_iter_get_type ())
G_DECLARE_FINAL_TYPE (OskeltAnimationIter, oskelt_animation_iter, OSKELT, ANIMATION_ITER,
                      GdkPixbufAnimationIter)

/* Takes over `image` (its file reference) and `first_frame`, the decoded
 * frame 0 shown for `first_delay` (as stored). */
OskeltAnimation *oskelt_animation_new (OskeltImage *image, GdkPixbuf *first_frame,
                                       int first_delay);

G_END_DECLS

#endif
