// Requests whose size differs from the image's: the picture is resampled to
// the requested size and every later step runs at that size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "convert/synthetic_picture.h"

namespace {

const int32_t kAllFormats[] = {I420, RGB24, BGR24, RGBA, BGRA, RGBAPremultiplied};

struct Size {
    int32_t width, height;
};

const Size kTargets[] = {{32, 24}, {33, 25}, {128, 96}, {1, 1}, {2, 3}, {7, 5}, {100, 10}, {64, 1}};

// Every byte of the requested layout is written, none behind it: two runs
// over buffers filled differently agree and leave their guards alone.
TEST(PictureScalingTest, OutputCoversExactlyTheRequestedSize) {
    const SyntheticPicture picture = patternPicture(64, 48);
    for (const Size& target : kTargets) {
        for (int32_t format : kAllFormats) {
            SCOPED_TRACE(testing::Message()
                         << target.width << "x" << target.height << " " << formatName(format));
            const size_t bytes = outputBytes(format, target.width, target.height);
            OutputBuffer first(bytes, 0x00);
            OutputBuffer second(bytes, 0xFF);
            for (OutputBuffer* out : {&first, &second}) {
                EXPECT_EQ(
                    deliver(requestFor(64, 48, target.width, target.height, format, out->data()),
                            converterTable(IMAGE_TYPE_STILL, true), false, picture),
                    Result::kOk);
                EXPECT_TRUE(out->guardIntact());
            }
            EXPECT_EQ(first.bytes(), second.bytes());
        }
    }
}

TEST(PictureScalingTest, FlatPictureStaysFlat) {
    // (81, 90, 240) is pure red.
    const SyntheticPicture picture = flatPicture(64, 48, 81, 90, 240);
    for (const Size& target : kTargets) {
        SCOPED_TRACE(testing::Message() << target.width << "x" << target.height);
        OutputBuffer packed(outputBytes(RGBA, target.width, target.height));
        EXPECT_EQ(deliver(requestFor(64, 48, target.width, target.height, RGBA, packed.data()),
                          converterTable(0, true), false, picture),
                  Result::kOk);
        for (size_t i = 0; i < packed.size; i += 4) {
            ASSERT_EQ(std::vector<uint8_t>(packed.data() + i, packed.data() + i + 4),
                      (std::vector<uint8_t>{255, 0, 0, 255}))
                << "pixel " << i / 4;
        }
        OutputBuffer planes(outputBytes(I420, target.width, target.height));
        EXPECT_EQ(deliver(requestFor(64, 48, target.width, target.height, I420, planes.data()),
                          converterTable(0, true), false, picture),
                  Result::kOk);
        const size_t luma = planes.size * 2 / 3;
        for (size_t i = 0; i < planes.size; ++i) {
            ASSERT_EQ(planes.data()[i], i < luma ? 81 : (i < luma * 5 / 4 ? 90 : 240)) << i;
        }
    }
}

// With alpha luma equal to the colour luma and neutral chroma, every scaled
// pixel's grey must be exactly what its scaled alpha value converts to.
TEST(PictureScalingTest, AlphaIsScaledWithItsColour) {
    const SampleFn luma = [](int x, int j) {
        return uint8_t(16 + (x * x / 3 + j * 9 + (x / 8 + j / 8) % 2 * 80) % 220);
    };
    const SampleFn neutral = [](int, int) { return uint8_t(128); };
    const SyntheticPicture colour(64, 48, luma, neutral, neutral);
    const SyntheticPicture alpha(64, 48, luma, neutral, neutral);
    for (const Size& target : {Size{45, 31}, Size{150, 101}, Size{32, 24}}) {
        SCOPED_TRACE(testing::Message() << target.width << "x" << target.height);
        const ConverterTable table = converterTable(IMAGE_TYPE_STILL_ALPHA, true);
        OutputBuffer out(outputBytes(BGRA, target.width, target.height));
        const OutputRequest request =
            requestFor(64, 48, target.width, target.height, BGRA, out.data());
        EXPECT_EQ(deliver(request, table, false, colour), Result::kOk);
        EXPECT_EQ(deliver(request, table, true, alpha), Result::kOk);
        int distinctAlpha = 0;
        std::vector<bool> seen(256);
        for (size_t i = 0; i < out.size; i += 4) {
            const uint8_t* px = out.data() + i;
            const int grey = bt601Integer(px[3], 128, 128).r;
            ASSERT_EQ(px[0], grey) << "pixel " << i / 4 << " alpha " << int(px[3]);
            ASSERT_EQ(px[1], grey) << "pixel " << i / 4;
            ASSERT_EQ(px[2], grey) << "pixel " << i / 4;
            distinctAlpha += !seen[px[3]];
            seen[px[3]] = true;
        }
        EXPECT_GT(distinctAlpha, 50); // the comparison saw real variation
        EXPECT_TRUE(out.guardIntact());
    }
}

// Four quadrants, black and white crosswise: after halving each quadrant is
// still where it was, away from the blur at the seams.
TEST(PictureScalingTest, ShrinkingKeepsTheLayoutOfThePicture) {
    const SyntheticPicture picture(
        64, 48, [](int x, int j) { return uint8_t((x < 32) != (j < 24) ? 235 : 16); },
        [](int, int) { return uint8_t(128); }, [](int, int) { return uint8_t(128); });
    OutputBuffer out(outputBytes(RGB24, 32, 24));
    EXPECT_EQ(deliver(requestFor(64, 48, 32, 24, RGB24, out.data()), converterTable(0, true), false,
                      picture),
              Result::kOk);
    for (int j = 0; j < 24; ++j) {
        for (int x = 0; x < 32; ++x) {
            if (std::abs(2 * x + 1 - 32) < 8 || std::abs(2 * j + 1 - 24) < 8) {
                continue;
            }
            const int expected = (x < 16) != (j < 12) ? 255 : 0;
            ASSERT_EQ(out.data()[(j * 32 + x) * 3], expected) << x << "," << j;
        }
    }
}

// An odd-sized image's pictures carry an extra column and row that belong to
// no pixel; scaling must not pull them in.
TEST(PictureScalingTest, PaddingOfOddImagesStaysOut) {
    const SyntheticPicture picture(
        102, 76, [](int x, int j) { return uint8_t(x == 101 || j == 75 ? 235 : 16); },
        [](int, int) { return uint8_t(128); }, [](int, int) { return uint8_t(128); });
    for (const Size& target : {Size{50, 37}, Size{203, 151}, Size{12, 9}, Size{5, 3}}) {
        SCOPED_TRACE(testing::Message() << target.width << "x" << target.height);
        OutputBuffer packed(outputBytes(RGBA, target.width, target.height));
        EXPECT_EQ(deliver(requestFor(101, 75, target.width, target.height, RGBA, packed.data()),
                          converterTable(0, true), false, picture),
                  Result::kOk);
        for (size_t i = 0; i < packed.size; i += 4) {
            ASSERT_EQ(packed.data()[i], 0) << "pixel " << i / 4;
        }
        OutputBuffer planes(outputBytes(I420, target.width, target.height));
        EXPECT_EQ(deliver(requestFor(101, 75, target.width, target.height, I420, planes.data()),
                          converterTable(0, true), false, picture),
                  Result::kOk);
        for (size_t i = 0; i < planes.size * 2 / 3; ++i) {
            ASSERT_EQ(planes.data()[i], 16) << "luma " << i;
        }
    }
}

// A picture covering a quarter of its image fills a quarter of the scaled
// frame and is read no further; the rest is black.
TEST(PictureScalingTest, SmallerPictureCoversItsShare) {
    const SyntheticPicture picture = flatPicture(32, 24, 81, 90, 240);
    OutputBuffer out(outputBytes(RGBA, 32, 24));
    EXPECT_EQ(deliver(requestFor(64, 48, 32, 24, RGBA, out.data()), converterTable(0, true), false,
                      picture),
              Result::kOk);
    for (int j = 0; j < 24; ++j) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t* px = out.data() + (j * 32 + x) * 4;
            const bool covered = x < 16 && j < 12;
            ASSERT_EQ(px[0], covered ? 255 : 0) << x << "," << j;
            ASSERT_EQ(px[1], 0);
            ASSERT_EQ(px[2], 0);
            ASSERT_EQ(px[3], 255);
        }
    }
    for (const Size& target : kTargets) {
        for (int32_t format : {I420, RGBA}) {
            OutputBuffer other(outputBytes(format, target.width, target.height));
            EXPECT_EQ(deliver(requestFor(64, 48, target.width, target.height, format, other.data()),
                              converterTable(0, true), false, picture),
                      Result::kOk);
            EXPECT_TRUE(other.guardIntact());
        }
    }
}

// The mean of a plane over the rectangle [x0, x1) x [y0, y1) of real
// coordinates, each sample weighted by the share of it inside: the area
// average a reduction should approach.
double areaAverage(const uint8_t* plane, int stride, double x0, double x1, double y0, double y1) {
    double sum = 0;
    double weight = 0;
    for (int j = int(y0); j < y1; ++j) {
        const double h = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        for (int x = int(x0); x < x1; ++x) {
            const double w = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            sum += w * h * plane[size_t(j) * stride + x];
            weight += w * h;
        }
    }
    return sum / weight;
}

// The largest distance of a scaled plane from the area average of its
// source plane.
double worstFromAreaAverage(const uint8_t* source, int sourceWidth, int sourceHeight,
                            const uint8_t* scaled, int width, int height) {
    const double sx = double(sourceWidth) / width;
    const double sy = double(sourceHeight) / height;
    double worst = 0;
    for (int j = 0; j < height; ++j) {
        for (int x = 0; x < width; ++x) {
            const double expected =
                areaAverage(source, sourceWidth, x * sx, (x + 1) * sx, j * sy, (j + 1) * sy);
            worst = std::max(worst, std::abs(scaled[size_t(j) * width + x] - expected));
        }
    }
    return worst;
}

// Reductions by 10 to 20 times (box halvings, then bicubic resampling): on smooth content every luma and chroma
// sample of the thumbnail lies within 2.5 of the area average of what it
// covers; a one-pixel checkerboard, which aliases when a reduction samples
// instead of averaging, becomes flat grey at its mean (125.5).
TEST(PictureScalingTest, LargeReductionsFollowTheAreaAverage) {
    struct Case {
        int32_t width, height, targetWidth, targetHeight;
    };
    const Case cases[] = {
        {768, 432, 48, 28}, {1000, 600, 50, 30}, {640, 480, 34, 26}, {800, 480, 80, 48}};
    const SyntheticPicture smooth(
        1000, 600,
        [](int x, int j) { return uint8_t(126 + 90 * std::sin(x / 61.0) * std::cos(j / 47.0)); },
        [](int x, int j) { return uint8_t(128 + 80 * std::sin((x + j) / 53.0)); },
        [](int x, int j) { return uint8_t(128 + 80 * std::cos((x - 2 * j) / 67.0)); });
    const SyntheticPicture checkerboard(
        1000, 600, [](int x, int j) { return uint8_t((x + j) % 2 ? 235 : 16); },
        [](int, int) { return uint8_t(128); }, [](int, int) { return uint8_t(128); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth
                                        << "x" << c.targetHeight);
        const SyntheticPicture source(
            c.width, c.height, [&](int x, int j) { return smooth.lumaAt(x, j); },
            [&](int x, int j) { return smooth.cbAt(2 * x, 2 * j); },
            [&](int x, int j) { return smooth.crAt(2 * x, 2 * j); });
        OutputBuffer out(outputBytes(I420, c.targetWidth, c.targetHeight));
        EXPECT_EQ(
            deliver(requestFor(c.width, c.height, c.targetWidth, c.targetHeight, I420, out.data()),
                    converterTable(0, true), false, source),
            Result::kOk);
        const size_t luma = size_t(c.targetWidth) * c.targetHeight;
        const int chromaWidth = c.targetWidth / 2;
        const int chromaHeight = c.targetHeight / 2;
        EXPECT_LE(worstFromAreaAverage(source.y(), c.width, c.height, out.data(), c.targetWidth,
                                       c.targetHeight),
                  2.5);
        EXPECT_LE(worstFromAreaAverage(source.u(), c.width / 2, c.height / 2, out.data() + luma,
                                       chromaWidth, chromaHeight),
                  2.5);
        EXPECT_LE(worstFromAreaAverage(source.v(), c.width / 2, c.height / 2,
                                       out.data() + luma * 5 / 4, chromaWidth, chromaHeight),
                  2.5);

        const SyntheticPicture fine(
            c.width, c.height, [&](int x, int j) { return checkerboard.lumaAt(x, j); },
            [](int, int) { return uint8_t(128); }, [](int, int) { return uint8_t(128); });
        OutputBuffer grey(outputBytes(I420, c.targetWidth, c.targetHeight));
        EXPECT_EQ(
            deliver(requestFor(c.width, c.height, c.targetWidth, c.targetHeight, I420, grey.data()),
                    converterTable(0, true), false, fine),
            Result::kOk);
        for (size_t i = 0; i < luma; ++i) {
            ASSERT_NEAR(grey.data()[i], 125.5, 1.5) << "luma " << i;
        }
    }
}

TEST(PictureScalingTest, PremultipliesAtTheRequestedSize) {
    const SyntheticPicture white = flatPicture(64, 48, 235, 128, 128);
    const SyntheticPicture halfAlpha = flatPicture(64, 48, 128, 128, 128);
    const ConverterTable table = converterTable(IMAGE_TYPE_STILL_ALPHA, true);
    OutputBuffer out(outputBytes(RGBAPremultiplied, 33, 25));
    const OutputRequest request = requestFor(64, 48, 33, 25, RGBAPremultiplied, out.data());
    EXPECT_EQ(deliver(request, table, false, white), Result::kOk);
    EXPECT_EQ(deliver(request, table, true, halfAlpha), Result::kOk);
    for (size_t i = 0; i < out.size; i += 4) {
        // 255 * 128 / 255 = 128 at most; the fixed-point product gives 127.
        ASSERT_EQ(std::vector<uint8_t>(out.data() + i, out.data() + i + 4),
                  (std::vector<uint8_t>{127, 127, 127, 128}))
            << "pixel " << i / 4;
    }
    EXPECT_TRUE(out.guardIntact());
}

} // namespace
