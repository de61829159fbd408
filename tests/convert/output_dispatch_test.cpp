// The dispatch from a decoded picture into the caller's buffer: every layout,
// the crop of odd-sized images, alpha routing, premultiplication, and the
// pictures that disagree with the image or are too large to convert.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "convert/synthetic_picture.h"

namespace {

// Synthetic pictures with known samples go through deliver() or outputPicture() into a guarded
// buffer, and the bytes that come out are compared with the picture's own samples. A table of
// sizes, formats or image types drives most of the cases; requestFor() and converterTable() turn
// an entry into the two descriptions a call needs. Where alpha is involved, the colour picture is
// delivered first and the alpha picture second, with the same request and buffer, because the
// second call works on what the first one left. A refused or unusable input must give its result
// code and leave the buffer untouched.
const int32_t kPackedFormats[] = {RGB24, BGR24, RGBA, BGRA, RGBAPremultiplied};

// Image size and the size of the pictures its stream carries.
struct Geometry {
    // Printed in the failure trace. It is a size in the constants below, while the cropping test
    // uses it to say how picture and image differ.
    const char* name;
    int32_t imageWidth, imageHeight;
    int32_t pictureWidth, pictureHeight;
};

// Image and picture agree, so nothing is cropped.
const Geometry kEven{"64x48", 64, 48, 64, 48};
// 4:2:0 pictures have even sides, so a 101x75 image travels in a 102x76 picture. Packed layouts
// must drop the extra column and row.
const Geometry kOdd{"101x75", 101, 75, 102, 76};
// Odd in width alone: rows of 63 pixels are cut from rows of 64 while the row count stays the
// same.
const Geometry kOddWidth{"63x48", 63, 48, 64, 48};

// Colour bytes of pixel (x, j) from `picture`, alpha byte 255.
void expectColourPixels(const OutputBuffer& out, int32_t format, int32_t width, int32_t height,
                        const SyntheticPicture& picture) {
    // Gives the byte offset of red, green and blue within a pixel and the pixel's size, so one
    // loop serves both the three-byte and the four-byte layouts.
    const ByteOrder order = byteOrderOf(format);
    for (int j = 0; j < height; ++j) {
        for (int x = 0; x < width; ++x) {
            // Output rows are packed at the image's width, not the picture's. In RGB24 at width
            // 101, pixel (2, 1) starts at (101 + 2) * 3 = 309; stepping by the picture's 102 would
            // drift one pixel further with each row.
            const uint8_t* px = out.data() + (size_t(j) * width + x) * order.bpp;
            const Rgb ref = picture.colourAt(x, j);
            ASSERT_EQ(px[order.r], ref.r) << "pixel " << x << "," << j;
            ASSERT_EQ(px[order.g], ref.g) << "pixel " << x << "," << j;
            ASSERT_EQ(px[order.b], ref.b) << "pixel " << x << "," << j;
            // In a three-byte layout px[3] is already the next pixel's first byte, so alpha may be
            // looked at in four-byte layouts alone.
            if (order.bpp == 4) {
                ASSERT_EQ(px[3], 255) << "pixel " << x << "," << j;
            }
        }
    }
    // Reached when the pixels matched: a failed ASSERT above returns from this helper, though the
    // calling test carries on with its next case.
    EXPECT_TRUE(out.guardIntact());
}

TEST(OutputDispatchTest, PackedFormatsFollowTheEquations) {
    for (const Geometry& g : {kEven, kOdd, kOddWidth}) {
        const SyntheticPicture picture = patternPicture(g.pictureWidth, g.pictureHeight);
        for (int32_t format : kPackedFormats) {
            // Scalar and vector converters are held to the same reference with no tolerance, so
            // they must also agree with each other byte for byte.
            for (bool vector : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << g.name << " " << formatName(format)
                             << (vector ? " this processor's level" : " scalar"));
                // A new buffer for each run, so bytes left by the scalar pass can't make the
                // vector pass look right.
                OutputBuffer out(outputBytes(format, g.imageWidth, g.imageHeight));
                // Image size and requested size are the same here, which keeps scaling out of the
                // comparison.
                EXPECT_EQ(deliver(requestFor(g.imageWidth, g.imageHeight, g.imageWidth,
                                             g.imageHeight, format, out.data()),
                                  converterTable(IMAGE_TYPE_STILL, vector), false, picture),
                          Result::kOk);
                expectColourPixels(out, format, g.imageWidth, g.imageHeight, picture);
            }
        }
    }
}

TEST(OutputDispatchTest, I420CopiesThePlanesAtEvenSize) {
    for (const Geometry& g : {kEven, kOdd}) {
        SCOPED_TRACE(g.name);
        const SyntheticPicture picture = patternPicture(g.pictureWidth, g.pictureHeight);
        // 101x75 gives a 102x76 Y plane and two 51x38 (1938-byte) chroma planes.
        OutputBuffer out(outputBytes(I420, g.imageWidth, g.imageHeight));
        // Stops before the comparison if the sizes differ. 64x48 needs 3072 + 2 * 768 = 4608 bytes
        // and 101x75 needs 7752 + 2 * 1938 = 11628, the size of the full 102x76 picture.
        ASSERT_EQ(out.size, picture.block.size());
        EXPECT_EQ(deliver(requestFor(g.imageWidth, g.imageHeight, g.imageWidth, g.imageHeight, I420,
                                     out.data()),
                          converterTable(IMAGE_TYPE_STILL, true), false, picture),
                  Result::kOk);
        // The whole block is compared, so for the odd image the picture's extra column and row are
        // part of the I420 output, unlike in the packed layouts.
        EXPECT_EQ(out.bytes(), picture.block);
        EXPECT_TRUE(out.guardIntact());
    }
}

struct AlphaCase {
    int32_t imageType;
    int32_t format;
    // True where the image type reduces alpha to 0 or 255; false where the alpha picture's luma is
    // expected unchanged.
    bool threshold;
};

TEST(OutputDispatchTest, AlphaPictureFillsByteThreeOnly) {
    // RGBA and BGRA both appear with and without the threshold, which shows that the image type
    // decides it and not the layout.
    const AlphaCase cases[] = {
        {IMAGE_TYPE_STILL_ALPHA, RGBA, false},        {IMAGE_TYPE_STILL_ALPHA, BGRA, false},
        {IMAGE_TYPE_STILL_ALPHA_LEGACY, RGBA, false}, {IMAGE_TYPE_ANIMATED_ALPHA, BGRA, true},
        {IMAGE_TYPE_ANIMATED_ALPHA, RGBA, true},
    };
    for (const Geometry& g : {kEven, kOdd}) {
        const SyntheticPicture colour = patternPicture(g.pictureWidth, g.pictureHeight);
        const SyntheticPicture alpha = alphaPicture(g.pictureWidth, g.pictureHeight);
        for (const AlphaCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << g.name << " type " << c.imageType << " " << formatName(c.format));
            // The image type enters through the table; the request knows nothing of it. Both
            // deliveries must therefore use the table made for this type.
            const ConverterTable table = converterTable(c.imageType, true);
            OutputBuffer out(outputBytes(c.format, g.imageWidth, g.imageHeight));
            const OutputRequest request = requestFor(g.imageWidth, g.imageHeight, g.imageWidth,
                                                     g.imageHeight, c.format, out.data());
            // Colour has to come first: it fills the pixels and sets byte three to 255, and the
            // alpha delivery then replaces that byte.
            EXPECT_EQ(deliver(request, table, false, colour), Result::kOk);
            EXPECT_EQ(deliver(request, table, true, alpha), Result::kOk);
            const ByteOrder order = byteOrderOf(c.format);
            for (int j = 0; j < g.imageHeight; ++j) {
                for (int x = 0; x < g.imageWidth; ++x) {
                    const uint8_t* px = out.data() + (size_t(j) * g.imageWidth + x) * 4;
                    const Rgb ref = colour.colourAt(x, j);
                    // Alpha travels as the luma of its own picture; that picture's chroma has no
                    // part in the expected value.
                    const int a = alpha.lumaAt(x, j);
                    ASSERT_EQ(px[order.r], ref.r) << x << "," << j;
                    ASSERT_EQ(px[order.g], ref.g) << x << "," << j;
                    ASSERT_EQ(px[order.b], ref.b) << x << "," << j;
                    // With the threshold, luma 127 gives 0 and luma 128 gives 255. Without it both
                    // values pass through as they are, with no range expansion.
                    ASSERT_EQ(px[3], c.threshold ? (a >= 128 ? 255 : 0) : a) << x << "," << j;
                }
            }
            EXPECT_TRUE(out.guardIntact());
        }
    }
}

TEST(OutputDispatchTest, AlphaPictureLeavesLayoutsWithoutAlphaAlone) {
    for (const Geometry& g : {kEven, kOdd}) {
        const SyntheticPicture colour = patternPicture(g.pictureWidth, g.pictureHeight);
        const SyntheticPicture alpha = alphaPicture(g.pictureWidth, g.pictureHeight);
        for (int32_t format : {I420, RGB24, BGR24}) {
            SCOPED_TRACE(testing::Message() << g.name << " " << formatName(format));
            const ConverterTable table = converterTable(IMAGE_TYPE_STILL_ALPHA, true);
            OutputBuffer out(outputBytes(format, g.imageWidth, g.imageHeight));
            const OutputRequest request = requestFor(g.imageWidth, g.imageHeight, g.imageWidth,
                                                     g.imageHeight, format, out.data());
            EXPECT_EQ(deliver(request, table, false, colour), Result::kOk);
            // A snapshot between the two deliveries, so that the alpha call is judged by what it
            // changes and not by whether the colours are right.
            const std::vector<uint8_t> colourOnly = out.bytes();
            // An alpha picture with nowhere to go is still a success, so a caller may deliver it
            // whatever the layout.
            EXPECT_EQ(deliver(request, table, true, alpha), Result::kOk);
            EXPECT_EQ(out.bytes(), colourOnly);
        }
    }
}

// Premultiplying twice (or before the alpha arrived) would push many colour
// bytes more than one below c * a / 255.
TEST(OutputDispatchTest, PremultipliedScalesColourByAlphaOnce) {
    for (const Geometry& g : {kEven, kOdd}) {
        SCOPED_TRACE(g.name);
        const SyntheticPicture colour = patternPicture(g.pictureWidth, g.pictureHeight);
        const SyntheticPicture alpha = alphaPicture(g.pictureWidth, g.pictureHeight);
        const ConverterTable table = converterTable(IMAGE_TYPE_STILL_ALPHA, true);
        OutputBuffer out(outputBytes(RGBAPremultiplied, g.imageWidth, g.imageHeight));
        const OutputRequest request = requestFor(g.imageWidth, g.imageHeight, g.imageWidth,
                                                 g.imageHeight, RGBAPremultiplied, out.data());
        EXPECT_EQ(deliver(request, table, false, colour), Result::kOk);
        // The multiplication needs both pictures, so the finished colour can be checked only after
        // this second delivery.
        EXPECT_EQ(deliver(request, table, true, alpha), Result::kOk);
        for (int j = 0; j < g.imageHeight; ++j) {
            for (int x = 0; x < g.imageWidth; ++x) {
                const uint8_t* px = out.data() + (size_t(j) * g.imageWidth + x) * 4;
                const Rgb ref = colour.colourAt(x, j);
                const int a = alpha.lumaAt(x, j);
                // Alpha itself is stored plain; it scales the colour bytes but is not scaled.
                ASSERT_EQ(px[3], a);
                for (const auto& [got, c] :
                     {std::pair{px[0], ref.r}, std::pair{px[1], ref.g}, std::pair{px[2], ref.b}}) {
                    // An opaque pixel must keep its colour exactly. The tolerance of one below
                    // doesn't apply to it.
                    if (a == 255) {
                        ASSERT_EQ(got, c) << x << "," << j;
                    } else {
                        // The result may not exceed the exact quotient and may fall at most one
                        // below its whole part. For c = 200 and a = 128, c * a / 255 is 100.4, so
                        // 99 and 100 pass; a second multiplication would give about 50.
                        ASSERT_LE(got * 255, c * a) << x << "," << j << " c=" << c << " a=" << a;
                        ASSERT_GE(got, c * a / 255 - 1)
                            << x << "," << j << " c=" << c << " a=" << a;
                    }
                }
            }
        }
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(OutputDispatchTest, PremultipliedWithoutAlphaPictureIsRgba) {
    const SyntheticPicture colour = patternPicture(kOdd.pictureWidth, kOdd.pictureHeight);
    const ConverterTable table = converterTable(IMAGE_TYPE_STILL, true);
    OutputBuffer rgba(outputBytes(RGBA, kOdd.imageWidth, kOdd.imageHeight));
    OutputBuffer premultiplied(outputBytes(RGBA, kOdd.imageWidth, kOdd.imageHeight));
    EXPECT_EQ(deliver(requestFor(101, 75, 101, 75, RGBA, rgba.data()), table, false, colour),
              Result::kOk);
    EXPECT_EQ(deliver(requestFor(101, 75, 101, 75, RGBAPremultiplied, premultiplied.data()), table,
                      false, colour),
              Result::kOk);
    // Checked against the reference first, since two buffers that are wrong in the same way would
    // still pass the comparison below.
    expectColourPixels(premultiplied, RGBA, 101, 75, colour);
    EXPECT_EQ(premultiplied.bytes(), rgba.bytes());
}

TEST(OutputDispatchTest, FormatsWithoutLayoutWriteNothing) {
    const SyntheticPicture colour = patternPicture(64, 48);
    const SyntheticPicture alpha = alphaPicture(64, 48);
    // The cast gives the braced list a single element type, which the loop needs to deduce it. The
    // extremes would expose a format used as an index without a range check.
    for (int32_t format : {int32_t(PIXEL_FORMAT_NONE), 7, 8, -1, 1000, INT32_MIN, INT32_MAX}) {
        // The height follows as size * 3 / 4: 64 gives 64x48, the image's own size, and 32 gives
        // 32x24, which takes the scaling path.
        for (const int32_t size : {64, 32}) { // as decoded, and scaled
            SCOPED_TRACE(testing::Message() << "format " << format << " size " << size);
            // Sized by hand at four bytes a pixel, because these formats have no layout to ask
            // outputBytes() about.
            OutputBuffer out(64 * 48 * 4);
            const OutputRequest request =
                requestFor(64, 48, size, size * 3 / 4, format, out.data());
            EXPECT_EQ(deliver(request, converterTable(IMAGE_TYPE_STILL_ALPHA, true), false, colour),
                      Result::kOk);
            EXPECT_EQ(deliver(request, converterTable(IMAGE_TYPE_STILL_ALPHA, true), true, alpha),
                      Result::kOk);
            // Both calls answer kOk although nothing was written, so the result code doesn't tell
            // a caller that the format was unknown.
            EXPECT_TRUE(out.untouched());
        }
    }
}

// A stream whose pictures are smaller than its header says: only the picture
// is read; the rest of the frame is black (opaque), and a short alpha picture
// leaves its uncovered pixels opaque.
TEST(OutputDispatchTest, SmallerPictureIsNeverReadBeyond) {
    struct Case {
        int32_t pictureWidth, pictureHeight;
    };
    // Short in both directions, in height alone and in width alone, so the right and the bottom
    // fill are also tested apart. The image is 64x48 throughout.
    for (const Case& c : {Case{32, 24}, Case{64, 24}, Case{32, 48}}) {
        const SyntheticPicture picture = patternPicture(c.pictureWidth, c.pictureHeight);
        for (int32_t format : kPackedFormats) {
            SCOPED_TRACE(testing::Message()
                         << c.pictureWidth << "x" << c.pictureHeight << " " << formatName(format));
            const ByteOrder order = byteOrderOf(format);
            OutputBuffer out(outputBytes(format, 64, 48));
            EXPECT_EQ(deliver(requestFor(64, 48, 64, 48, format, out.data()),
                              converterTable(IMAGE_TYPE_STILL, true), false, picture),
                      Result::kOk);
            for (int j = 0; j < 48; ++j) {
                for (int x = 0; x < 64; ++x) {
                    const uint8_t* px = out.data() + (size_t(j) * 64 + x) * order.bpp;
                    // For the 32x48 picture, pixel (40, 10) lies outside because 40 >= 32 and must
                    // be black, although row 10 itself exists.
                    const bool covered = x < c.pictureWidth && j < c.pictureHeight;
                    const Rgb ref = covered ? picture.colourAt(x, j) : Rgb{0, 0, 0};
                    ASSERT_EQ(px[order.r], ref.r) << x << "," << j;
                    ASSERT_EQ(px[order.g], ref.g) << x << "," << j;
                    ASSERT_EQ(px[order.b], ref.b) << x << "," << j;
                    if (order.bpp == 4) {
                        ASSERT_EQ(px[3], 255);
                    }
                }
            }
            EXPECT_TRUE(out.guardIntact());
        }
        SCOPED_TRACE(testing::Message() << c.pictureWidth << "x" << c.pictureHeight << " I420");
        OutputBuffer planes(outputBytes(I420, 64, 48));
        EXPECT_EQ(deliver(requestFor(64, 48, 64, 48, I420, planes.data()),
                          converterTable(IMAGE_TYPE_STILL, true), false, picture),
                  Result::kOk);
        for (int j = 0; j < 48; ++j) {
            for (int x = 0; x < 64; ++x) {
                const bool covered = x < c.pictureWidth && j < c.pictureHeight;
                // Black is luma 16 with chroma 128 in I420, where the packed layouts hold 0, 0, 0.
                // Zeroed planes would not be black.
                ASSERT_EQ(planes.data()[j * 64 + x], covered ? picture.lumaAt(x, j) : 16);
                // One chroma sample serves a 2x2 block, so it is checked at the block's top left
                // pixel. The picture sides are even, so no block is half covered.
                if (x % 2 == 0 && j % 2 == 0) {
                    const size_t chroma = size_t(j / 2) * 32 + x / 2;
                    // The second plane starts at 3072 and the third at 3072 * 5 / 4 = 3840, which
                    // is 768 chroma bytes later. Pixel (34, 10) uses chroma index 5 * 32 + 17 =
                    // 177 in both.
                    ASSERT_EQ(planes.data()[64 * 48 + chroma], covered ? picture.cbAt(x, j) : 128);
                    ASSERT_EQ(planes.data()[64 * 48 * 5 / 4 + chroma],
                              covered ? picture.crAt(x, j) : 128);
                }
            }
        }
        EXPECT_TRUE(planes.guardIntact());
    }
}

TEST(OutputDispatchTest, SmallerAlphaPictureLeavesTheRestOpaque) {
    const SyntheticPicture colour = patternPicture(64, 48);
    const SyntheticPicture alpha = alphaPicture(32, 24);
    const ConverterTable table = converterTable(IMAGE_TYPE_STILL_ALPHA, true);
    OutputBuffer out(outputBytes(RGBA, 64, 48));
    const OutputRequest request = requestFor(64, 48, 64, 48, RGBA, out.data());
    EXPECT_EQ(deliver(request, table, false, colour), Result::kOk);
    EXPECT_EQ(deliver(request, table, true, alpha), Result::kOk);
    for (int j = 0; j < 48; ++j) {
        for (int x = 0; x < 64; ++x) {
            const uint8_t* px = out.data() + (size_t(j) * 64 + x) * 4;
            ASSERT_EQ(px[0], colour.colourAt(x, j).r);
            // Beyond the 32x24 alpha picture the byte must still be 255; a zero there would make
            // three quarters of the image transparent.
            ASSERT_EQ(px[3], x < 32 && j < 24 ? alpha.lumaAt(x, j) : 255) << x << "," << j;
        }
    }
}

TEST(OutputDispatchTest, LargerPictureIsCroppedTopLeft) {
    // The names say how the picture exceeds the 40x30 image. A surplus in one direction alone
    // separates dropping rows from shortening them.
    const Geometry cases[] = {
        {"wider and taller", 40, 30, 64, 48},
        {"taller", 40, 30, 40, 60},
        {"wider", 40, 30, 64, 30},
    };
    for (const Geometry& g : cases) {
        SCOPED_TRACE(g.name);
        const SyntheticPicture picture = patternPicture(g.pictureWidth, g.pictureHeight);
        OutputBuffer packed(outputBytes(BGRA, 40, 30));
        EXPECT_EQ(deliver(requestFor(40, 30, 40, 30, BGRA, packed.data()), converterTable(0, true),
                          false, picture),
                  Result::kOk);
        // Output and picture are read at the same coordinates, so a centred crop or a picture
        // squeezed to fit would fail here.
        expectColourPixels(packed, BGRA, 40, 30, picture);

        OutputBuffer planes(outputBytes(I420, 40, 30));
        EXPECT_EQ(deliver(requestFor(40, 30, 40, 30, I420, planes.data()), converterTable(0, true),
                          false, picture),
                  Result::kOk);
        for (int j = 0; j < 30; ++j) {
            for (int x = 0; x < 40; ++x) {
                // Output rows are 40 bytes even where the picture's are 64, so the planes have to
                // be repacked row by row and can't be copied as one block.
                ASSERT_EQ(planes.data()[j * 40 + x], picture.lumaAt(x, j));
                if (x % 2 == 0 && j % 2 == 0) {
                    // Chroma rows are 20 bytes long; the planes start at 1200 and at 1200 * 5 / 4
                    // = 1500.
                    ASSERT_EQ(planes.data()[40 * 30 + (j / 2) * 20 + x / 2], picture.cbAt(x, j));
                    ASSERT_EQ(planes.data()[40 * 30 * 5 / 4 + (j / 2) * 20 + x / 2],
                              picture.crAt(x, j));
                }
            }
        }
        EXPECT_TRUE(planes.guardIntact());
    }
}

// The converters count pixels in 16 bits: a side that (rounded up to even)
// does not fit is refused outright rather than converted wrongly.
TEST(OutputDispatchTest, SidesBeyondSixteenBitsAreRefused) {
    // The picture itself is convertible, so a refusal can come only from the sizes in the request.
    const SyntheticPicture small = patternPicture(64, 48);
    struct Case {
        const char* name;
        int32_t imageWidth, imageHeight, width, height;
    };
    // 65535 still fits 16 bits, but rounded up to even it becomes 65536 and doesn't. The last two
    // entries have a valid image and fail on the requested size alone, so both pairs of sides need
    // checking.
    const Case cases[] = {
        {"width 65535", 65535, 48, 65535, 48}, {"height 65535", 64, 65535, 64, 65535},
        {"width 70000", 70000, 1, 70000, 1},   {"INT32_MAX", INT32_MAX, INT32_MAX, INT32_MAX, 2},
        {"zero width", 0, 48, 0, 48},          {"negative height", 64, -48, 64, -48},
        {"scaled to 65535", 64, 48, 65535, 2}, {"scaled to negative", 64, 48, -64, 48},
    };
    for (const Case& c : cases) {
        for (int32_t format : {I420, RGB24, RGBA}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << formatName(format));
            // A few bytes suffice, because a refusal must come before the first write. Real
            // buffers for the INT32_MAX case would take gigabytes.
            OutputBuffer out(16);
            EXPECT_EQ(deliver(requestFor(c.imageWidth, c.imageHeight, c.width, c.height, format,
                                         out.data()),
                              converterTable(0, true), false, small),
                      Result::kUnsupported);
            EXPECT_TRUE(out.untouched());
        }
    }
}

TEST(OutputDispatchTest, WidestConvertibleRowsStillConvert) {
    // 65534 is the widest even side; 65533 crops from it.
    const SyntheticPicture picture = patternPicture(65534, 2);
    // The image is one row high and the picture two, so the bottom row is dropped as well.
    for (int32_t width : {65534, 65533}) {
        SCOPED_TRACE(width);
        // A row takes up to 65534 * 3 = 196602 bytes: the pixel count fits 16 bits, but byte
        // offsets don't.
        OutputBuffer out(outputBytes(RGB24, width, 1));
        EXPECT_EQ(deliver(requestFor(width, 1, width, 1, RGB24, out.data()),
                          converterTable(0, true), false, picture),
                  Result::kOk);
        expectColourPixels(out, RGB24, width, 1, picture);
    }
}

TEST(OutputDispatchTest, PicturesNoDecoderProducesWriteNothing) {
    const SyntheticPicture oddWidth = patternPicture(63, 48);
    const SyntheticPicture oddHeight = patternPicture(64, 47);
    // Both sides are even, so this picture gets past the parity rule and fails on its width alone.
    const SyntheticPicture tooWide = flatPicture(65536, 2, 16, 128, 128);
    const SyntheticPicture good = patternPicture(64, 48);
    for (int32_t format : {I420, BGR24, BGRA}) {
        SCOPED_TRACE(formatName(format));
        // Odd sides can't come from a 4:2:0 decoder; a side above what the
        // converters count can never be served.
        const struct {
            // Pointers to the pictures above, so the table doesn't copy their samples.
            const SyntheticPicture* picture;
            // The codes differ by cause: a picture with odd sides counts as a failed decode, one
            // that is merely too wide as unsupported.
            Result outcome;
        } unusable[] = {{&oddWidth, Result::kDecodeFailed},
                        {&oddHeight, Result::kDecodeFailed},
                        {&tooWide, Result::kUnsupported}};
        for (const auto& c : unusable) {
            const SyntheticPicture* p = c.picture;
            OutputBuffer out(outputBytes(format, 64, 48));
            EXPECT_EQ(deliver(requestFor(64, 48, 64, 48, format, out.data()),
                              converterTable(0, true), false, *p),
                      c.outcome);
            EXPECT_TRUE(out.untouched()) << p->width << "x" << p->height;
        }
        OutputBuffer out(outputBytes(format, 64, 48));
        const OutputRequest request = requestFor(64, 48, 64, 48, format, out.data());
        const ConverterTable table = converterTable(0, true);
        // The planes are taken away one at a time with the rest valid, so a check of the first
        // plane alone would not pass.
        EXPECT_EQ(outputPicture(request, table, false, nullptr, good.u(), good.v(), 64, 48),
                  Result::kDecodeFailed);
        EXPECT_EQ(outputPicture(request, table, false, good.y(), nullptr, good.v(), 64, 48),
                  Result::kDecodeFailed);
        EXPECT_EQ(outputPicture(request, table, false, good.y(), good.u(), nullptr, 64, 48),
                  Result::kDecodeFailed);
        // One check covers the three calls above. It has to stand before the final call, which
        // does write to this buffer.
        EXPECT_TRUE(out.untouched());
        // A missing destination gives the same code as a missing plane.
        EXPECT_EQ(outputPicture(requestFor(64, 48, 64, 48, format, nullptr), table, false, good.y(),
                                good.u(), good.v(), 64, 48),
                  Result::kDecodeFailed);
        // The counterpart to the failures: the same request and planes with nothing missing
        // succeed, so the null pointers were what caused them.
        EXPECT_EQ(outputPicture(request, table, false, good.y(), good.u(), good.v(), 64, 48),
                  Result::kOk);
    }
}

} // namespace

namespace {

// The picture's planes copied into rows `padY` and `padC` bytes longer than
// the picture, the padding holding a value no output may show.
struct StridedCopy {
    std::vector<uint8_t> y, u, v;
    // Points into the three vectors of this object, so it is valid only while the object lives and
    // they keep their storage. A copied StridedCopy would still point into the original.
    PlanarPicture picture{};
    StridedCopy(const SyntheticPicture& p, int32_t padY, int32_t padC) {
        // Chroma padding is given separately, so its stride needn't be half the luma stride. Width
        // 64 with paddings 40 and 24 gives 104 and 56, not 52.
        const int32_t w = p.width, h = p.height, strideY = w + padY, strideC = w / 2 + padC;
        // The planes are filled with the marker first and the rows copied over it, which leaves it
        // in the padding alone.
        y.assign(size_t(strideY) * h, 0xEE);
        u.assign(size_t(strideC) * (h / 2), 0xEE);
        v.assign(size_t(strideC) * (h / 2), 0xEE);
        // Source rows follow one another at the picture's width while the destination steps by its
        // stride.
        for (int32_t j = 0; j < h; ++j)
            std::memcpy(&y[size_t(j) * strideY], p.y() + size_t(j) * w, size_t(w));
        for (int32_t j = 0; j < h / 2; ++j) {
            std::memcpy(&u[size_t(j) * strideC], p.u() + size_t(j) * (w / 2), size_t(w / 2));
            std::memcpy(&v[size_t(j) * strideC], p.v() + size_t(j) * (w / 2), size_t(w / 2));
        }
        // Set last, because the pointers must be taken after assign() has given the vectors their
        // final storage.
        picture = PlanarPicture{y.data(), u.data(), v.data(), w, h, strideY, strideC, strideC};
    }
};

} // namespace

// A picture lent with the decoder's row strides gives the bytes of the same
// picture with packed rows: every layout, colour and alpha, at the picture's
// size, cropped and scaled.
TEST(OutputDispatchTest, StridedPicturesGiveThePackedBytes) {
    const SyntheticPicture colour = patternPicture(64, 48);
    const SyntheticPicture alpha = alphaPicture(64, 48);
    const StridedCopy stridedColour(colour, 40, 24);
    // Paddings differ from the colour picture's, and 32 + 3 = 35 makes the chroma stride odd, so
    // neither reused colour strides nor an assumed alignment would pass.
    const StridedCopy stridedAlpha(alpha, 8, 3);
    struct Size {
        int32_t imageWidth, imageHeight, width, height;
    };
    // In order: the picture's own size, cropped by one column and row, reduced, and enlarged.
    const Size sizes[] = {{64, 48, 64, 48}, {63, 47, 63, 47}, {64, 48, 20, 14}, {64, 48, 100, 75}};
    for (const Size& s : sizes) {
        for (int32_t format : {I420, RGB24, BGR24, RGBA, BGRA, RGBAPremultiplied}) {
            for (bool vector : {false, true}) {
                SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " "
                                                << formatName(format) << (vector ? " vector" : ""));
                const ConverterTable table = converterTable(IMAGE_TYPE_STILL_ALPHA, vector);
                OutputBuffer packed(outputBytes(format, s.width, s.height));
                OutputBuffer strided(outputBytes(format, s.width, s.height));
                const OutputRequest packedRequest = requestFor(s.imageWidth, s.imageHeight, s.width,
                                                               s.height, format, packed.data());
                const OutputRequest stridedRequest = requestFor(
                    s.imageWidth, s.imageHeight, s.width, s.height, format, strided.data());
                // The packed deliveries supply the reference. They use the same table as the
                // strided ones, so the row strides are the one difference between the two outputs.
                EXPECT_EQ(deliver(packedRequest, table, false, colour), Result::kOk);
                EXPECT_EQ(deliver(packedRequest, table, true, alpha), Result::kOk);
                EXPECT_EQ(outputPicture(stridedRequest, table, false, stridedColour.picture),
                          Result::kOk);
                EXPECT_EQ(outputPicture(stridedRequest, table, true, stridedAlpha.picture),
                          Result::kOk);
                // Compared after both deliveries, so a wrong stride in either the colour or the
                // alpha picture shows up here.
                EXPECT_TRUE(strided.bytes() == packed.bytes());
                EXPECT_TRUE(strided.guardIntact());
            }
        }
    }
}
