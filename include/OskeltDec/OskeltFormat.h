/* The byte map of an Oskelt file, for the library, its tools and any host
 * that reads or writes the container itself. Numbers are little-endian and
 * lie at any byte offset. This header compiles as C99 and as C++.
 *
 *   File
 *     0   "OSKELT"                      magic, 6 bytes
 *     6   blocks, one after another; the header block comes first unless
 *         extension blocks stand ahead of it
 *
 *   Header block (tag 0x0015), offsets from its tag
 *     0   tag                           2 bytes
 *     2   flags                         bits 0-3 still frame bound, 4 flagBit4,
 *                                       5 alpha, 6 animated
 *     3   two bytes not interpreted
 *     5   signature A5 80 46            3 bytes
 *     8   width                         24-bit
 *    11   height                        24-bit
 *    14   version                       always 1
 *         -- a still header ends here: 15 bytes with the tag --
 *    15   frame count                   16-bit, animated only
 *    17   colour count n                16-bit, animated only
 *    19   colour map                    n x 3 bytes, animated only
 *
 *   Frame block (tag 0xFFE0), offsets from its tag
 *     0   tag                           2 bytes
 *     2   H, the block's header length  8-bit
 *     3   P, the payload length         32-bit
 *     7   delay                         16-bit, animated only
 *     H   payload: one coded picture    P bytes; the next block is at H + P
 *   In an image with alpha, the block right behind a frame block is its alpha
 *   block, read the same way (H at 2, P at 3) whatever its tag says.
 *
 *   Extension block (any other tag), offsets from its tag
 *     0   tag                           2 bytes
 *     2   L                             16-bit
 *     4   data                          L bytes; the next block is at 4 + L
 *   Ahead of the header block an extension block spans L bytes from its tag.
 */
#ifndef OSKELT_FORMAT_H
#define OSKELT_FORMAT_H

#define OSKELT_MAGIC "OSKELT" /* without its terminating zero */
#define OSKELT_MAGIC_LENGTH 6
/* The header block's signature, for an initializer: { OSKELT_HEADER_SIGNATURE_BYTES }. */
#define OSKELT_HEADER_SIGNATURE_BYTES 0xA5, 0x80, 0x46

enum {
    OSKELT_TAG_HEADER = 0x0015,
    OSKELT_TAG_FRAME = 0xFFE0,
    OSKELT_TAG_LENGTH = 2,

    /* Header block fields, from the block's tag. */
    OSKELT_HEADER_FLAGS = 2,
    OSKELT_HEADER_SIGNATURE = 5,
    OSKELT_HEADER_WIDTH = 8,
    OSKELT_HEADER_HEIGHT = 11,
    OSKELT_HEADER_VERSION = 14,
    OSKELT_HEADER_STILL_LENGTH = 15,
    OSKELT_HEADER_FRAME_COUNT = 15,
    OSKELT_HEADER_COLOR_COUNT = 17,
    OSKELT_HEADER_COLOR_MAP = 19,

    /* The flags byte. */
    OSKELT_FLAG_STILL_BOUND_MASK = 0x0F,
    OSKELT_FLAG_BIT4 = 0x10,
    OSKELT_FLAG_ALPHA = 0x20,
    OSKELT_FLAG_ANIMATED = 0x40,

    /* Frame (and alpha) block fields, from the block's tag. */
    OSKELT_FRAME_HEADER_LENGTH = 2,
    OSKELT_FRAME_PAYLOAD_LENGTH = 3,
    OSKELT_FRAME_DELAY = 7,
    OSKELT_FRAME_FIXED_FIELDS = 7,          /* tag, H and P */
    OSKELT_ANIMATED_FRAME_FIXED_FIELDS = 9, /* and the delay */

    /* Extension block fields, from the block's tag. */
    OSKELT_EXTENSION_LENGTH = 2,
    OSKELT_EXTENSION_DATA = 4
};

#endif /* OSKELT_FORMAT_H */
