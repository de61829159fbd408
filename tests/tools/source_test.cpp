// What encode takes from its source: alpha only when some pixel shows it,
// the orientation the source asks for, and a word about soft alpha that an
// animation cannot keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>

#include "tools/JsonFields.h"
#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

Picture withAlphaChannel(const Picture& rgb, uint8_t alpha) {
    Picture p;
    p.width = rgb.width;
    p.height = rgb.height;
    p.channels = 4;
    for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
        p.pixels.insert(p.pixels.end(), rgb.pixels.begin() + long(i),
                        rgb.pixels.begin() + long(i) + 3);
        p.pixels.push_back(alpha);
    }
    return p;
}

struct AlphaCase {
    const char* name;
    const char* file; // made by SetUp
    bool storesAlpha;
    bool animated;
};

void PrintTo(const AlphaCase& c, std::ostream* os) {
    *os << c.name;
}

// The sources, made once: RGBA layouts whose alpha is 255 everywhere, and
// ones with a single pixel (in one frame) that is not.
void makeAlphaSources(const TempDir& d) {
    const Picture rgb = syntheticPicture(64, 48, false);
    writePngFile(d.file("opaque_rgba.png"), withAlphaChannel(rgb, 255));
    Picture one = withAlphaChannel(rgb, 255);
    one.pixels[(size_t(10) * 64 + 20) * 4 + 3] = 254;
    writePngFile(d.file("one_pixel.png"), one);
    std::vector<Picture> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(withAlphaChannel(syntheticPicture(64, 48, false, i), 255));
    }
    writeApngFile(d.file("opaque_rgba.apng"), frames, {40, 40, 40, 40});
    // Transparency only in the last frame: found after three frames coded.
    frames.back().pixels[3] = 0;
    writeApngFile(d.file("late_alpha.apng"), frames, {40, 40, 40, 40});
    // A GIF without a transparent colour (FFmpeg's decoder gives it alpha).
    runFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 4 " + d.file("opaque.gif"));
}

class AlphaDetection : public ::testing::TestWithParam<AlphaCase> {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        makeAlphaSources(*dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};

TempDir* AlphaDetection::dir_ = nullptr;

TEST_P(AlphaDetection, AlphaIsStoredOnlyWhenSomePixelShowsIt) {
    const AlphaCase& c = GetParam();
    const std::string out = dir_->file(std::string(c.name) + ".oskelt");
    const ToolResult enc = runTool({"encode", dir_->file(c.file), "-o", out});
    ASSERT_TRUE(enc.exited && enc.exitCode == 0) << enc.describe();
    const ToolResult info = runTool({"info", out, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.describe();
    EXPECT_EQ(jsonBool(info.out, "hasAlpha"), c.storesAlpha) << info.out;
    EXPECT_EQ(jsonBool(info.out, "animated"), c.animated) << info.out;
    EXPECT_EQ(jsonInt(info.out, "frameCount"), c.animated ? 4 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AlphaDetection,
    ::testing::Values(AlphaCase{"opaque_rgba_png", "opaque_rgba.png", false, false},
                      AlphaCase{"one_pixel_png", "one_pixel.png", true, false},
                      AlphaCase{"opaque_rgba_apng", "opaque_rgba.apng", false, true},
                      AlphaCase{"late_alpha_apng", "late_alpha.apng", true, true},
                      AlphaCase{"opaque_gif", "opaque.gif", false, true}),
    [](const ::testing::TestParamInfo<AlphaCase>& i) { return std::string(i.param.name); });

// Sources that ask to be shown turned a quarter clockwise: a JPEG with
// EXIF orientation 6 and a clip with a rotation display matrix.
class Orientation : public ::testing::Test {
protected:
    TempDir dir;
    Picture source = syntheticPicture(96, 64, false);

    // Inserts an EXIF block (APP1, little-endian TIFF, one IFD entry:
    // Orientation = value) behind the JPEG's start marker.
    void addExifOrientation(const std::string& path, int value) {
        std::vector<unsigned char> jpeg = readBytes(path);
        const std::vector<unsigned char> app1 = {
            0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0,
            0,    'I',  'I',  42, 0,   8,   0,   0,   0, // TIFF header, IFD at 8
            1,    0,                                     // one entry
            0x12, 0x01, 3,    0,  1,   0,   0,   0,   uint8_t(value),
            0,    0,    0,        // Orientation, SHORT, 1
            0,    0,    0,    0}; // no next IFD
        jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
        writeBytes(path, jpeg);
    }

    Picture decoded(const std::string& oskelt) {
        const ToolResult dec = runTool({"decode", oskelt, "-o", oskelt + ".png"});
        EXPECT_EQ(dec.exitCode, 0) << dec.describe();
        return readPngFile(oskelt + ".png");
    }
};

TEST_F(Orientation, ExifOrientationIsApplied) {
    writeJpegFile(dir.file("s.jpg"), source);
    const Picture viewed = readJpegAsRgb(dir.file("s.jpg"));
    addExifOrientation(dir.file("s.jpg"), 6);
    ASSERT_EQ(runTool({"encode", dir.file("s.jpg"), "-q", "95", "-o", dir.file("turned.oskelt")})
                  .exitCode,
              0);
    ASSERT_EQ(runTool({"encode", dir.file("s.jpg"), "-q", "95", "--no-autorotate", "-o",
                       dir.file("stored.oskelt")})
                  .exitCode,
              0);
    const Picture turned = decoded(dir.file("turned.oskelt"));
    ASSERT_EQ(turned.width, 64);
    ASSERT_EQ(turned.height, 96);
    EXPECT_GE(psnrRgb(turned, turnedClockwise(viewed)), 38.0);
    const Picture stored = decoded(dir.file("stored.oskelt"));
    ASSERT_EQ(stored.width, 96);
    EXPECT_GE(psnrRgb(stored, viewed), 38.0);
}

// Every EXIF orientation, against the picture as the EXIF standard says a
// viewer shows it (written out here, one formula per value).
TEST_F(Orientation, EveryExifOrientation) {
    writeJpegFile(dir.file("plain.jpg"), source);
    const Picture viewed = readJpegAsRgb(dir.file("plain.jpg"));
    const int w = viewed.width;
    const int h = viewed.height;
    for (int value = 1; value <= 8; ++value) {
        const std::string jpg = dir.file("o" + std::to_string(value) + ".jpg");
        writeBytes(jpg, readBytes(dir.file("plain.jpg")));
        addExifOrientation(jpg, value);
        const std::string coded = jpg + ".oskelt";
        ASSERT_EQ(runTool({"encode", jpg, "-q", "95", "-o", coded}).exitCode, 0);
        const Picture out = decoded(coded);
        const bool turned = value >= 5;
        ASSERT_EQ(out.width, turned ? h : w) << "orientation " << value;
        ASSERT_EQ(out.height, turned ? w : h) << "orientation " << value;
        Picture expected = out;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                int sx = x;
                int sy = y;
                switch (value) {
                case 2:
                    sx = w - 1 - x;
                    break; // mirrored left to right
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break; // half a turn
                case 4:
                    sy = h - 1 - y;
                    break; // mirrored top to bottom
                case 5:
                    sx = y;
                    sy = x;
                    break; // transposed
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break; // a quarter turn clockwise
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break; // transversed
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break; // a quarter turn anticlockwise
                default:
                    break;
                }
                std::memcpy(&expected.pixels[(size_t(y) * size_t(out.width) + size_t(x)) * 3],
                            viewed.at(sx, sy), 3);
            }
        }
        EXPECT_GE(psnrRgb(out, expected), 38.0) << "orientation " << value;
    }
}

TEST_F(Orientation, DisplayMatrixOfAClipIsApplied) {
    writeTurnedClip(dir.file("clip.mov"), source, 3, 90);
    ASSERT_EQ(
        runTool({"encode", dir.file("clip.mov"), "-q", "95", "-o", dir.file("c.oskelt")}).exitCode,
        0);
    const ToolResult dec =
        runTool({"decode", dir.file("c.oskelt"), "--frame", "1", "-o", dir.file("c.png")});
    ASSERT_EQ(dec.exitCode, 0) << dec.describe();
    const Picture out = readPngFile(dir.file("c.png"));
    ASSERT_EQ(out.width, 64);
    ASSERT_EQ(out.height, 96);
    EXPECT_GE(psnrRgb(out, turnedClockwise(source)), 38.0);
    // FFmpeg's own program, which turns clips by their display matrix too,
    // shows the same picture.
    runFfmpeg("-i " + dir.file("clip.mov") + " -frames:v 1 " + dir.file("ffmpeg.png"));
    const Picture ffmpegView = readPngFile(dir.file("ffmpeg.png"));
    ASSERT_EQ(ffmpegView.width, 64);
    EXPECT_GE(psnrRgb(out, ffmpegView), 38.0);
}

struct SoftAlphaCase {
    const char* name;
    bool animated;
    bool soft;
    bool expectWarning;
};

void PrintTo(const SoftAlphaCase& c, std::ostream* os) {
    *os << c.name;
}

class SoftAlpha : public ::testing::TestWithParam<SoftAlphaCase> {
protected:
    TempDir dir;
};

// Said once, and only when an animation's alpha has levels between 0 and 255.
TEST_P(SoftAlpha, WarnedOnceForAnimations) {
    const SoftAlphaCase& c = GetParam();
    std::vector<Picture> frames;
    for (int i = 0; i < (c.animated ? 3 : 1); ++i) {
        Picture p = syntheticPicture(64, 48, true, i);
        if (!c.soft) {
            for (size_t k = 3; k < p.pixels.size(); k += 4) {
                p.pixels[k] = p.pixels[k] >= 128 ? 255 : 0;
            }
        }
        frames.push_back(p);
    }
    if (c.animated) {
        writeApngFile(dir.file("s.apng"), frames, {40, 40, 40});
    } else {
        writePngFile(dir.file("s.apng"), frames[0]);
    }
    const ToolResult r = runTool({"encode", dir.file("s.apng"), "-o", dir.file("x.oskelt")});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    size_t count = 0;
    for (size_t at = r.err.find("soft edges"); at != std::string::npos;
         at = r.err.find("soft edges", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, c.expectWarning ? 1u : 0u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Sources, SoftAlpha,
                         ::testing::Values(SoftAlphaCase{"animated_soft", true, true, true},
                                           SoftAlphaCase{"animated_on_off", true, false, false},
                                           SoftAlphaCase{"still_soft", false, true, false}),
                         [](const ::testing::TestParamInfo<SoftAlphaCase>& i) {
                             return std::string(i.param.name);
                         });

// An animated WebP source (which FFmpeg 5.1 cannot decode) is read with
// libwebp's animation decoder: the frames libwebp's demuxer composes, with
// their times.
TEST(WebpSource, AnimatedWebpKeepsItsFramesAndTimes) {
    TempDir dir;
    const std::vector<int> delays = {40, 60, 80, 100, 120};
    std::vector<Picture> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(syntheticPicture(64, 48, true, i));
    }
    writeApngFile(dir.file("s.apng"), frames, delays);
    ASSERT_EQ(
        runTool({"encode", dir.file("s.apng"), "-q", "95", "-o", dir.file("s.oskelt")}).exitCode,
        0);
    ASSERT_EQ(
        runTool({"decode", dir.file("s.oskelt"), "--all", "--lossless", "-o", dir.file("s.webp")})
            .exitCode,
        0);
    const WebpAnimation webp = readWebpAnimation(dir.file("s.webp"));
    ASSERT_EQ(webp.frames.size(), 5u);
    const ToolResult enc =
        runTool({"encode", dir.file("s.webp"), "-q", "95", "-o", dir.file("back.oskelt")});
    ASSERT_EQ(enc.exitCode, 0) << enc.describe();
    ASSERT_EQ(runTool({"decode", dir.file("back.oskelt"), "--all", "-o", dir.file("f/")}).exitCode,
              0);
    const std::vector<unsigned char> manifest = readBytes(dir.file("f/manifest.json"));
    const std::vector<int64_t> got =
        jsonIntsOfKey(std::string(manifest.begin(), manifest.end()), "delay");
    ASSERT_EQ(got.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const int end = i + 1 < webp.startMs.size() ? webp.startMs[i + 1] : webp.endMs;
        EXPECT_EQ(got[i], end - webp.startMs[i]) << "frame " << i;
        char name[32];
        std::snprintf(name, sizeof name, "f/frame_%05d.png", int(i));
        const Picture back = readPngFile(dir.file(name));
        EXPECT_GE(psnrRgb(back, webp.frames[i]), 35.0) << name;
        EXPECT_GE(psnr(back, webp.frames[i], 3), 30.0) << name;
    }
}

// HEIF (HEIC, AVIF) sources are named as unsupported, not as a clip FFmpeg
// found no "moov atom" in.
TEST(UnsupportedSource, HeifIsNamed) {
    TempDir dir;
    for (const char* brand : {"heic", "mif1", "avif"}) {
        // A 24-byte file type box: size, "ftyp", the major brand, a version,
        // two compatible brands.
        const std::string text = std::string("\0\0\0\x18"
                                             "ftyp",
                                             8) +
                                 brand +
                                 std::string("\0\0\0\0"
                                             "mif1heic",
                                             12);
        const std::vector<unsigned char> box(text.begin(), text.end());
        writeBytes(dir.file("x.heic"), box);
        const ToolResult r = runTool({"encode", dir.file("x.heic"), "-o", dir.file("x.oskelt")});
        EXPECT_EQ(r.exitCode, 1) << r.describe();
        EXPECT_NE(r.err.find("HEIF images (HEIC, AVIF) are not supported"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("moov"), std::string::npos) << r.err;
    }
}

} // namespace
