// Encode then decode through the tool: the PNGs it writes, read with
// libpng, match the source pictures within 40 dB.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tools/JsonFields.h"
#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

// Floor in dB for comparisons at the coded size. The half-size test sets its own lower floor,
// since two different scaling filters meet there.
constexpr double kMinPsnr = 40.0;
// A string because it goes straight into the tool's argument list. The stdout test encodes without
// it: it compares two decodes of one file, so coding loss cancels out.
constexpr const char* kHighQuality = "95";

struct StillCase {
    // Also becomes the generated test's name, so it must be unique in the list and hold only
    // letters, digits and underscores, as gtest demands.
    const char* name;
    int width;
    int height;
    bool alpha;
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const StillCase& c, std::ostream* os) {
    *os << c.name;
}

class StillRoundTrip : public ::testing::TestWithParam<StillCase> {
protected:
    // gtest builds a new fixture for each case, so the fixed file names below never meet those of
    // another case.
    TempDir dir;
};

TEST_P(StillRoundTrip, DecodedPngMatchesSource) {
    const StillCase c = GetParam();
    const Picture source = syntheticPicture(c.width, c.height, c.alpha);
    writePngFile(dir.file("source.png"), source);

    const ToolResult enc = runTool({"encode", dir.file("source.png"), "-o", dir.file("x.oskelt"),
                                    "--quality", kHighQuality, "--preset", "fast"});
    // Fatal, because the steps after it read x.oskelt.
    ASSERT_TRUE(enc.exited && enc.exitCode == 0) << enc.describe();
    const ToolResult info = runTool({"info", dir.file("x.oskelt"), "--json"});
    ASSERT_TRUE(info.exited && info.exitCode == 0) << info.describe();
    // The reported size must be the picture's own, not the padded one: rgb_tiny_10x6 has to say 10
    // and 6 although it is coded larger.
    EXPECT_EQ(jsonInt(info.out, "width"), c.width);
    EXPECT_EQ(jsonInt(info.out, "height"), c.height);
    // Stills are type 0 without alpha and 1 with it; the animation test expects 3 and 4.
    EXPECT_EQ(jsonInt(info.out, "imageType"), c.alpha ? 1 : 0);
    EXPECT_EQ(jsonInt(info.out, "frameCount"), 1);

    const ToolResult dec = runTool({"decode", dir.file("x.oskelt"), "-o", dir.file("out.png")});
    ASSERT_TRUE(dec.exited && dec.exitCode == 0) << dec.describe();
    const Picture out = readPngFile(dir.file("out.png"));
    // Size and channel count are fatal checks because the comparisons below pair the samples of
    // both pictures.
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    ASSERT_EQ(out.channels, c.alpha ? 4 : 3);
    EXPECT_GE(psnrRgb(out, source), kMinPsnr);
    if (c.alpha) {
        // Alpha is channel 3 and gets its own measurement, so good colour cannot hide a damaged
        // alpha plane.
        EXPECT_GE(psnr(out, source, 3), kMinPsnr);
    }
}

// Sizes cover: even, odd (coded one larger and cropped), smaller than any
// coding block (coded padded and cropped by the stream's window), and sizes
// on both sides of the switch between block sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, StillRoundTrip,
                         ::testing::Values(StillCase{"rgb_64x48", 64, 48, false},
                                           StillCase{"rgba_64x48", 64, 48, true},
                                           StillCase{"rgba_odd_75x51", 75, 51, true},
                                           StillCase{"rgb_odd_101x75", 101, 75, false},
                                           StillCase{"rgb_tiny_10x6", 10, 6, false},
                                           StillCase{"rgba_tiny_1x1", 1, 1, true},
                                           StillCase{"rgb_wide_200x20", 200, 20, false},
                                           StillCase{"rgba_200x150", 200, 150, true}),
                         [](const ::testing::TestParamInfo<StillCase>& i) {
                             return std::string(i.param.name);
                         });

// The parameter says whether the source frames have alpha.
class AnimationRoundTrip : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
};

// Frames keep their order, pixels and delays; with alpha, the animated
// image's alpha comes back as on/off at a threshold of 128.
TEST_P(AnimationRoundTrip, FramesAndDelaysSurvive) {
    const bool alpha = GetParam();
    const int w = 66;
    const int h = 50;
    // All five differ and are not in sorted order, so a swapped, dropped or evened-out delay shows
    // in the comparison. The length of this list also sets the number of frames.
    const std::vector<int> delays = {40, 80, 120, 30, 200};
    std::vector<Picture> frames;
    for (size_t i = 0; i < delays.size(); ++i) {
        // The index goes into the picture; the order check below means something only if the
        // frames differ.
        frames.push_back(syntheticPicture(w, h, alpha, int(i)));
    }
    writeApngFile(dir.file("source.apng"), frames, delays);

    const ToolResult enc = runTool(
        {"encode", dir.file("source.apng"), "-o", dir.file("x.oskelt"), "--quality", kHighQuality});
    ASSERT_TRUE(enc.exited && enc.exitCode == 0) << enc.describe();
    const ToolResult info = runTool({"info", dir.file("x.oskelt"), "--json"});
    ASSERT_TRUE(info.exited && info.exitCode == 0) << info.describe();
    EXPECT_EQ(jsonInt(info.out, "imageType"), alpha ? 4 : 3);
    EXPECT_TRUE(jsonBool(info.out, "animated"));
    EXPECT_EQ(jsonBool(info.out, "hasAlpha"), alpha);
    EXPECT_EQ(jsonInt(info.out, "frameCount"), int64_t(delays.size()));
    EXPECT_EQ(jsonIntArray(info.out, "delays"), std::vector<int64_t>(delays.begin(), delays.end()));
    // A separate field from frameCount; both have to agree with the five delays.
    EXPECT_EQ(jsonInt(info.out, "framesDecoded"), int64_t(delays.size()));
    // Every picture, colour and alpha, carries its MD5 hash: a suffix SEI
    // (type 40) whose message is a decoded picture hash (132).
    const std::vector<unsigned char> file = readBytes(dir.file("x.oskelt"));
    // A start code (0, 0, 1), the two-byte NAL header, then the message type. 40 << 1 is 80, as
    // the type sits above the header's lowest bit; the 1 after it means layer 0 and the lowest
    // temporal level. A hash sent on another level, or behind another message in the same SEI,
    // would not be counted.
    const std::vector<unsigned char> hashSei = {0, 0, 1, 40 << 1, 1, 132};
    size_t hashes = 0;
    // Each search starts one byte past the last match. The loop ends as soon as the search returns
    // end(), before the increment, so the iterator never passes the end.
    for (auto at = file.begin();
         (at = std::search(at, file.end(), hashSei.begin(), hashSei.end())) != file.end(); ++at)
        ++hashes;
    // With alpha each frame is two coded pictures: 5 frames give 10 hashes, and 5 without alpha.
    EXPECT_EQ(hashes, delays.size() * (alpha ? 2 : 1));

    // Backwards as well as forwards: the library rewinds for earlier frames.
    for (const int i : {0, 1, 2, 3, 4, 2}) {
        const std::string png = dir.file("f" + std::to_string(i) + ".png");
        const ToolResult dec =
            runTool({"decode", dir.file("x.oskelt"), "--frame", std::to_string(i), "-o", png});
        ASSERT_TRUE(dec.exited && dec.exitCode == 0) << dec.describe();
        const Picture out = readPngFile(png);
        const Picture& src = frames[size_t(i)];
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        ASSERT_EQ(out.channels, alpha ? 4 : 3);
        EXPECT_GE(psnrRgb(out, src), kMinPsnr) << "frame " << i;
        if (!alpha) {
            continue;
        }
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int a = out.at(x, y)[3];
                const int s = src.at(x, y)[3];
                // Holds for every pixel, near the threshold or not: an in-between level means the
                // alpha was not cut to on/off.
                ASSERT_TRUE(a == 0 || a == 255) << "alpha " << a << " at " << x << "," << y;
                // Coding error may tip samples right at the threshold.
                if (std::abs(s - 128) > 12 && a != (s >= 128 ? 255 : 0)) {
                    // Counted rather than asserted here, so a bad frame gives one message instead
                    // of up to 3300.
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Alpha, AnimationRoundTrip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "with_alpha" : "colour_only");
                         });

// A full-range YUV source: its colours must survive the conversion to the
// format's limited-range BT.601 (a wrong range washes them out).
TEST(JpegSource, ColoursMatchTheJpegAsViewed) {
    TempDir dir;
    writeJpegFile(dir.file("source.jpg"), syntheticPicture(96, 64, false));
    // The reference is the JPEG as decoded, not the synthetic picture, so the loss of the JPEG
    // coding itself is not charged to the tool.
    const Picture viewed = readJpegAsRgb(dir.file("source.jpg"));
    const ToolResult enc = runTool(
        {"encode", dir.file("source.jpg"), "-o", dir.file("x.oskelt"), "--quality", kHighQuality});
    ASSERT_TRUE(enc.exited && enc.exitCode == 0) << enc.describe();
    const ToolResult dec = runTool({"decode", dir.file("x.oskelt"), "-o", dir.file("out.png")});
    ASSERT_TRUE(dec.exited && dec.exitCode == 0) << dec.describe();
    const Picture out = readPngFile(dir.file("out.png"));
    ASSERT_EQ(out.channels, 3);
    EXPECT_GE(psnrRgb(out, viewed), kMinPsnr);
}

// --size asks the library for another size: the PNG has that size and shows
// the picture (compared with a 2x2 box average of the source).
TEST(SizedOutput, HalfSizeShowsTheSourceScaledDown) {
    TempDir dir;
    // Exactly twice 64x48 each way, so every output pixel stands for one whole 2x2 block of the
    // source.
    const Picture source = syntheticPicture(128, 96, true);
    writePngFile(dir.file("source.png"), source);
    ASSERT_EQ(runTool({"encode", dir.file("source.png"), "-o", dir.file("x.oskelt"), "--quality",
                       kHighQuality})
                  .exitCode,
              0);
    const ToolResult dec =
        runTool({"decode", dir.file("x.oskelt"), "--size", "64x48", "-o", dir.file("half.png")});
    ASSERT_TRUE(dec.exited && dec.exitCode == 0) << dec.describe();
    const Picture out = readPngFile(dir.file("half.png"));
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 48);
    ASSERT_EQ(out.channels, 4);
    // Copied only for its size and layout; the loops overwrite every sample.
    Picture expected = out;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Alpha is averaged like the colours, and the colours are not weighted by it.
                const int sum = source.at(2 * x, 2 * y)[c] + source.at(2 * x + 1, 2 * y)[c] +
                                source.at(2 * x, 2 * y + 1)[c] + source.at(2 * x + 1, 2 * y + 1)[c];
                // Adding 2 rounds to nearest: a sum of 10 gives 3, and the largest sum, 1020,
                // gives 255, so the cast cannot overflow.
                expected.pixels[(size_t(y) * 64 + size_t(x)) * 4 + size_t(c)] =
                    uint8_t((sum + 2) / 4);
            }
        }
    }
    // The library's scaling filter is its own; the picture must still match.
    EXPECT_GE(psnrRgb(out, expected), 30.0);
    EXPECT_GE(psnr(out, expected, 3), 30.0);
}

// The PNG's samples are compared as plain numbers against a source multiplied here.
TEST(PremultipliedOutput, ColourIsScaledByAlpha) {
    TempDir dir;
    const Picture source = syntheticPicture(64, 48, true);
    writePngFile(dir.file("source.png"), source);
    ASSERT_EQ(runTool({"encode", dir.file("source.png"), "-o", dir.file("x.oskelt"), "--quality",
                       kHighQuality})
                  .exitCode,
              0);
    const ToolResult dec =
        runTool({"decode", dir.file("x.oskelt"), "--premultiplied", "-o", dir.file("p.png")});
    ASSERT_TRUE(dec.exited && dec.exitCode == 0) << dec.describe();
    const Picture out = readPngFile(dir.file("p.png"));
    ASSERT_EQ(out.channels, 4);
    // Premultiply the source by hand and compare.
    Picture expected = source;
    // A step of 4 fits because the source was made with alpha and so has four channels.
    for (size_t i = 0; i < expected.pixels.size(); i += 4) {
        // Read before the colours change and itself left as it is, since premultiplying scales
        // colour only.
        const int a = expected.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: colour 100 at alpha 129 is 50.59 and becomes 51, where
            // plain division would give 50. At alpha 255 a colour stays the same, at 0 it becomes
            // 0.
            expected.pixels[i + size_t(c)] =
                uint8_t((expected.pixels[i + size_t(c)] * a + 127) / 255);
        }
    }
    EXPECT_GE(psnrRgb(out, expected), kMinPsnr);
    EXPECT_GE(psnr(out, expected, 3), kMinPsnr);
}

TEST(StdoutOutput, PngOnStdoutEqualsPngFile) {
    TempDir dir;
    writePngFile(dir.file("source.png"), syntheticPicture(48, 32, true));
    ASSERT_EQ(runTool({"encode", dir.file("source.png"), "-o", dir.file("x.oskelt")}).exitCode, 0);
    const ToolResult toFile = runTool({"decode", dir.file("x.oskelt"), "-o", dir.file("f.png")});
    // With "-" there is no extension to choose a format by, and no --format is given; PNG must
    // come out.
    const ToolResult toStdout = runTool({"decode", dir.file("x.oskelt"), "-o", "-"});
    ASSERT_TRUE(toStdout.exited && toStdout.exitCode == 0) << toStdout.describe();
    ASSERT_EQ(toFile.exitCode, 0) << toFile.describe();
    // Copied by iterators, not as a C string, because PNG data contains zero bytes.
    const std::vector<uint8_t> bytes(toStdout.out.begin(), toStdout.out.end());
    const Picture fromStdout = readPngBytes(bytes);
    const Picture fromFile = readPngFile(dir.file("f.png"));
    // Compares decoded pixels, not file bytes, so a different compression of the same picture
    // would pass.
    EXPECT_EQ(fromStdout.pixels, fromFile.pixels);
    // Equal pixel vectors do not prove the same shape, so the width is checked too.
    EXPECT_EQ(fromStdout.width, 48);
}

} // namespace
