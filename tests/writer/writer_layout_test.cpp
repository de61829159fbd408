// Byte layout of written files, checked against the layout written out by
// offset.
#include "writer/OskeltWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using oskelt::WriterExtension;
using oskelt::WriterFrame;
using oskelt::WriterImage;

// Writes small images and compares the result with the complete expected file, so a shifted,
// missing or extra byte anywhere fails. Each test fills a WriterImage, lists the expected bytes
// field by field through cat, and passes the image to write, which reports the writer's error text
// on failure and still returns the bytes so that the comparison runs too. Together the tests cover
// stills, animations, alpha, extensions and header overrides.
Bytes write(const WriterImage& image) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(oskelt::writeOskelt(image, &out, &error)) << error;
    return out;
}

// Joins the parts in order without padding, so an offset noted beside a part is the sum of the
// lengths before it.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const Bytes kMagic{'O', 'S', 'K', 'E', 'L', 'T'};
// The three pictures are 8, 7 and 6 bytes long, so a swapped payload or a wrong length field
// changes the file. The lengths include the start code, which has four bytes here and three in the
// others.
const Bytes kPictureA{0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x11};
const Bytes kPictureB{0, 0, 1, 0x02, 0x01, 0xD0, 0x22};
const Bytes kPictureC{0, 0, 1, 0x02, 0x01, 0xD0};

TEST(WriterLayout, StillImage) {
    WriterImage image;
    // All three bytes differ so that the byte order shows: 0x030201 is stored low byte first as 01
    // 02 03.
    image.width = 0x030201;
    image.height = 0x0A0B0C;
    // With no header length set, a still frame gets H 7: two bytes of tag, one of H and four of P.
    // H counts the tag too, so the payload starts at 21 + 7 = 28.
    image.frames.push_back(WriterFrame{kPictureA, {}, 0});

    const Bytes expected = cat({
        kMagic,                   // 0
        {0x15, 0x00},             // 6  header tag
        {0x01, 0x00, 0x00},       // 8  flags: still-frame bound 1
        {0xA5, 0x80, 0x46},       // 11 signature
        {0x01, 0x02, 0x03},       // 14 width
        {0x0C, 0x0B, 0x0A},       // 17 height
        {0x01},                   // 20 version
        {0xE0, 0xFF},             // 21 frame block tag
        {0x07},                   // 23 H
        {0x08, 0x00, 0x00, 0x00}, // 24 P
        kPictureA,                // 28 payload
    });
    EXPECT_EQ(write(image), expected);
}

TEST(WriterLayout, StillImageWithAlphaAndLongerHeaders) {
    WriterImage image;
    image.width = 64;
    image.height = 48;
    image.hasAlpha = true;
    // The bound shares the flags byte with the alpha bit: 0x20 | 2 gives 0x22.
    image.stillFrameBound = 2;
    // Headers longer than the 7 bytes in use are filled with zeros: three for the frame's 10, one
    // for the alpha's 8. Payloads move along, so picture A starts at 21 + 10 = 31.
    image.frameHeaderLength = 10;
    image.alphaHeaderLength = 8;
    image.alphaTag = 0x0015;
    image.frames.push_back(WriterFrame{kPictureA, kPictureB, 0});
    image.frames.push_back(WriterFrame{kPictureC, kPictureA, 0});

    const Bytes expected = cat({
        kMagic,                                // 0
        {0x15, 0x00, 0x22, 0x00, 0x00},        // 6  tag, flags: alpha, bound 2
        {0xA5, 0x80, 0x46},                    // 11
        {64, 0, 0, 48, 0, 0, 0x01},            // 14 width, height, version
        {0xE0, 0xFF, 10, 8, 0, 0, 0, 0, 0, 0}, // 21 frame 0: H 10, P 8, fill
        kPictureA,                             // 31
        {0x15, 0x00, 8, 7, 0, 0, 0, 0},        // 39 alpha 0: H 8, P 7, fill
        kPictureB,                             // 47
        {0xE0, 0xFF, 10, 6, 0, 0, 0, 0, 0, 0}, // 54 frame 1
        kPictureC,                             // 64
        {0x15, 0x00, 8, 8, 0, 0, 0, 0},        // 70 alpha 1
        kPictureA,                             // 78
    });
    EXPECT_EQ(write(image), expected);
}

TEST(WriterLayout, AnimatedImageWithAlphaColourMapAndExtensions) {
    WriterImage image;
    image.width = 0x010203;
    image.height = 5;
    image.hasAlpha = true;
    image.animated = true;
    image.stillFrameBound = 3; // written, though animations don't use it
    // Bits 7 and 4 are passed through beside the bits that come from other fields: 0x90 | 0x40
    // (animated) | 0x20 (alpha) | 3 gives 0xF3.
    image.extraFlags = 0x90;
    image.flagsHigh = 0x0302;
    image.colorMap = {1, 2, 3, 4, 5, 6};
    // The delay takes the last two bytes of a 9-byte frame header, low byte first. The alpha
    // header has no delay and stays at 7 bytes, and without an alphaTag it carries the same tag as
    // the frame block.
    image.frames.push_back(WriterFrame{kPictureA, kPictureB, 0x1234});
    image.frames.push_back(WriterFrame{kPictureC, kPictureC, 0});
    // The positions are given out of order (2, 0, 1, 2) to show that beforeFrame decides the
    // place. With two frames, position 2 means behind the last one, and the two extensions there
    // keep the order in which they were added.
    image.extensions.push_back(WriterExtension{0x0002, {0xEE}, 2});
    image.extensions.push_back(WriterExtension{0x0001, {0xAA, 0xBB}, 0});
    image.extensions.push_back(WriterExtension{0x0015, {0xCC, 0xDD, 0xEE}, 1});
    image.extensions.push_back(WriterExtension{0xFFFF, {0x01}, 2});

    const Bytes expected = cat({
        kMagic,                                     // 0
        {0x15, 0x00, 0xF3, 0x02, 0x03},             // 6  tag, flags 0x80|0x40|0x20|0x10|3
        {0xA5, 0x80, 0x46},                         // 11
        {0x03, 0x02, 0x01, 5, 0, 0, 0x01},          // 14 width, height, version
        {0x02, 0x00},                               // 21 frame count
        {0x02, 0x00},                               // 23 colour count
        {1, 2, 3, 4, 5, 6},                         // 25 colour map
        {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB},       // 31 extension before frame 0
        {0xE0, 0xFF, 9, 8, 0, 0, 0, 0x34, 0x12},    // 37 frame 0: H 9, P 8, delay
        kPictureA,                                  // 46
        {0xE0, 0xFF, 7, 7, 0, 0, 0},                // 54 alpha 0: no delay
        kPictureB,                                  // 61
        {0x15, 0x00, 0x03, 0x00, 0xCC, 0xDD, 0xEE}, // 68 extension between
        {0xE0, 0xFF, 9, 6, 0, 0, 0, 0, 0},          // 75 frame 1
        kPictureC,                                  // 84
        {0xE0, 0xFF, 7, 6, 0, 0, 0},                // 90 alpha 1
        kPictureC,                                  // 97
        {0x02, 0x00, 0x01, 0x00, 0xEE},             // 103 extensions after, in given order
        {0xFF, 0xFF, 0x01, 0x00, 0x01},             // 108
    });
    EXPECT_EQ(write(image), expected);
}

TEST(WriterLayout, HeaderFrameCountAndVersionOverrides) {
    WriterImage image;
    image.width = 2;
    image.height = 2;
    image.animated = true;
    image.version = 2;
    // The header takes this count as given, though only one frame follows.
    image.headerFrameCount = 7;
    image.frames.push_back(WriterFrame{kPictureC, {}, 1});

    const Bytes expected = cat({
        kMagic,
        {0x15, 0x00, 0x41, 0x00, 0x00, 0xA5, 0x80, 0x46}, // 6
        {2, 0, 0, 2, 0, 0, 0x02},                         // 14 version 2
        {0x07, 0x00, 0x00, 0x00},                         // 21 frame count 7, no map
        {0xE0, 0xFF, 9, 6, 0, 0, 0, 1, 0},                // 25
        kPictureC,                                        // 34
    });
    EXPECT_EQ(write(image), expected);
}

TEST(WriterLayout, ImageWithoutFramesHoldsExtensionsBehindTheHeader) {
    WriterImage image;
    image.width = 1;
    image.height = 1;
    // A bound of 0 leaves the whole flags byte 0. With no frames, position 0 is directly behind
    // the header, at offset 21.
    image.stillFrameBound = 0;
    image.extensions.push_back(WriterExtension{0x0100, {9}, 0});

    const Bytes expected = cat({
        kMagic,
        {0x15, 0x00, 0x00, 0x00, 0x00, 0xA5, 0x80, 0x46},
        {1, 0, 0, 1, 0, 0, 0x01},
        {0x00, 0x01, 0x01, 0x00, 9}, // 21
    });
    EXPECT_EQ(write(image), expected);
}

TEST(WriterLayout, ConvenienceFormMatchesAndIsEmptyOnRefusal) {
    WriterImage image;
    image.width = 8;
    image.height = 8;
    image.frames.push_back(WriterFrame{kPictureA, {}, 0});
    Bytes out;
    ASSERT_TRUE(oskelt::writeOskelt(image, &out, nullptr));
    EXPECT_EQ(oskelt::writeOskelt(image), out);

    // One more than three bytes can hold. This form has no error text to return, so an empty
    // result is the only sign of refusal.
    image.width = 1u << 24;
    EXPECT_TRUE(oskelt::writeOskelt(image).empty());
}

} // namespace
