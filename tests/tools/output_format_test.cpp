// decode writes the format the output's extension names; each file is read
// back by FFmpeg (or libpng, libwebp), never by the tool.
#include <gtest/gtest.h>

#include <algorithm>

#include <ostream>

#include "tools/JsonFields.h"
#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

struct FormatCase {
    const char* extension;
    const char* codec; // as libavcodec names the decoder
    bool keepsAlpha;
    double minPsnr;          // against the source, colour where it shows
    bool alphaOnOff = false; // GIF: transparent or not, in a layout that always has alpha
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.extension;
}

// One still with alpha and one without, coded at high quality once.
class StillSources {
public:
    static const StillSources& get() {
        static StillSources s;
        return s;
    }
    TempDir dir;
    Picture opaque = syntheticPicture(80, 60, false);
    Picture withAlpha = syntheticPicture(80, 60, true);

private:
    StillSources() {
        writePngFile(dir.file("o.png"), opaque);
        writePngFile(dir.file("a.png"), withAlpha);
        for (const char* n : {"o", "a"}) {
            const ToolResult r = runTool({"encode", dir.file(std::string(n) + ".png"), "-o",
                                          dir.file(std::string(n) + ".oskelt"), "-q", "95"});
            if (r.exitCode != 0) {
                throw std::runtime_error(r.describe());
            }
        }
    }
};

// Colour compared where the source is opaque enough to show it.
double shownPsnr(const Picture& got, const Picture& source) {
    Picture a = source;
    Picture b = source;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const size_t at =
                (size_t(y) * size_t(source.width) + size_t(x)) * size_t(source.channels);
            const bool shown = source.channels == 3 || source.pixels[at + 3] >= 192;
            for (int c = 0; c < 3; ++c) {
                b.pixels[at + size_t(c)] = shown ? got.at(x, y)[c] : a.pixels[at + size_t(c)];
            }
        }
    }
    return psnrRgb(b, a);
}

class StillFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(StillFormat, ExtensionChoosesTheWriter) {
    const FormatCase c = GetParam();
    const StillSources& s = StillSources::get();
    TempDir out;
    for (const bool alpha : {false, true}) {
        const std::string file = out.file(std::string(alpha ? "a." : "o.") + c.extension);
        const ToolResult r =
            runTool({"decode", s.dir.file(alpha ? "a.oskelt" : "o.oskelt"), "-o", file});
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
        EXPECT_NE(r.out.find("wrote " + file), std::string::npos) << r.out;
        const DecodedFile d = decodeWithFfmpeg(file);
        EXPECT_EQ(d.codec, c.codec);
        ASSERT_EQ(d.rgba.width, 80);
        ASSERT_EQ(d.rgba.height, 60);
        const Picture& source = alpha ? s.withAlpha : s.opaque;
        EXPECT_GE(shownPsnr(d.rgba, source), c.minPsnr) << file;
        if (c.alphaOnOff) {
            // Transparent where the source is clearly so, opaque elsewhere.
            int wrong = 0;
            for (int y = 0; y < 60; ++y) {
                for (int x = 0; x < 80; ++x) {
                    const int a = alpha ? source.at(x, y)[3] : 255;
                    if (std::abs(a - 128) > 12 && (d.rgba.at(x, y)[3] >= 128) != (a >= 128)) {
                        ++wrong;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << file;
            continue;
        }
        // Alpha only where the image has it and the format holds it.
        EXPECT_EQ(d.formatHasAlpha, alpha && c.keepsAlpha) << file;
        if (alpha && c.keepsAlpha) {
            EXPECT_GE(psnr(d.rgba, source, 3), c.minPsnr) << file;
        }
    }
}

// '-o -' with --format gives the bytes the file of that name gets; the
// animation formats are refused there.
TEST_P(StillFormat, StandardOutputGetsTheFileBytes) {
    const FormatCase c = GetParam();
    std::string format = c.extension;
    std::transform(format.begin(), format.end(), format.begin(), ::tolower);
    TempDir out;
    const std::string file = out.file(std::string("a.") + c.extension);
    const std::string source = StillSources::get().dir.file("a.oskelt");
    ASSERT_EQ(runTool({"decode", source, "-o", file}).exitCode, 0);
    const ToolResult r = runTool({"decode", source, "--format", format, "-o", "-"});
    if (format == "gif" || format == "apng") {
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        EXPECT_NE(r.err.find("standard output takes the still formats"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
        return;
    }
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const std::vector<unsigned char> expected = readBytes(file);
    EXPECT_EQ(std::vector<unsigned char>(r.out.begin(), r.out.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, StillFormat,
    ::testing::Values(FormatCase{"png", "png", true, 40.0}, FormatCase{"jpg", "mjpeg", false, 34.0},
                      FormatCase{"jpeg", "mjpeg", false, 34.0},
                      FormatCase{"webp", "webp", true, 34.0}, FormatCase{"ppm", "ppm", false, 40.0},
                      FormatCase{"pam", "pam", true, 40.0}, FormatCase{"tiff", "tiff", true, 40.0},
                      FormatCase{"TIF", "tiff", true, 40.0},
                      // One frame: a plain PNG, as APNG readers and PNG readers both take it.
                      FormatCase{"apng", "png", true, 40.0},
                      FormatCase{"gif", "gif", true, 28.0, true}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.extension); });

// PNG bytes are checked with libpng too: the layout the tool promises.
TEST(StillFormat, PngIsRgbaOnlyWithAlpha) {
    const StillSources& s = StillSources::get();
    TempDir out;
    for (const bool alpha : {false, true}) {
        const ToolResult r = runTool(
            {"decode", s.dir.file(alpha ? "a.oskelt" : "o.oskelt"), "-o", out.file("x.png")});
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(readPngFile(out.file("x.png")).channels, alpha ? 4 : 3);
    }
}

TEST(StillFormat, LosslessWebpKeepsTheDecodedPixels) {
    const StillSources& s = StillSources::get();
    TempDir out;
    ASSERT_EQ(runTool({"decode", s.dir.file("a.oskelt"), "-o", out.file("x.png")}).exitCode, 0);
    const ToolResult r =
        runTool({"decode", s.dir.file("a.oskelt"), "--lossless", "-o", out.file("x.webp")});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const Picture png = readPngFile(out.file("x.png"));
    const WebpAnimation w = readWebpAnimation(out.file("x.webp"));
    ASSERT_EQ(w.frames.size(), 1u);
    EXPECT_EQ(w.frames[0].pixels, png.pixels);
}

// A still to WebP, with or without --all, and a one-frame animation with
// --all: a valid WebP with one frame.
TEST(StillFormat, StillsAndOneFrameAnimationsBecomeOneFrameWebp) {
    const StillSources& s = StillSources::get();
    TempDir dir;
    writeApngFile(dir.file("two.apng"),
                  {syntheticPicture(64, 40, true, 0), syntheticPicture(64, 40, true, 1)}, {70, 30});
    ASSERT_EQ(runTool({"encode", dir.file("two.apng"), "-o", dir.file("two.oskelt")}).exitCode, 0);
    // An animation whose header promises one frame (frame count at 21,
    // 16-bit little-endian), as other writers make them.
    std::vector<unsigned char> one = readBytes(dir.file("two.oskelt"));
    one.at(21) = 1;
    one.at(22) = 0;
    writeBytes(dir.file("one.oskelt"), one);
    const ToolResult info = runTool({"info", dir.file("one.oskelt"), "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.describe();
    ASSERT_TRUE(jsonBool(info.out, "animated"));
    ASSERT_EQ(jsonInt(info.out, "frameCount"), 1);
    const std::vector<std::vector<std::string>> runs = {
        {"decode", s.dir.file("o.oskelt"), "-o", dir.file("a.webp")},
        {"decode", s.dir.file("o.oskelt"), "--all", "-o", dir.file("b.webp")},
        {"decode", dir.file("one.oskelt"), "--all", "-o", dir.file("c.webp")},
        {"decode", dir.file("one.oskelt"), "--frame", "0", "-o", dir.file("d.webp")},
    };
    for (const std::vector<std::string>& args : runs) {
        const ToolResult r = runTool(args);
        ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
        const WebpAnimation w = readWebpAnimation(args.back());
        EXPECT_EQ(w.frames.size(), 1u) << args.back();
        EXPECT_EQ(decodeWithFfmpeg(args.back()).codec, "webp");
    }
}

// The quality scale works to its top: each step up to 100 changes the file
// and brings it closer to the decoded pixels (PSNR by FFmpeg's decode).
TEST(StillFormat, QualityMattersUpToOneHundred) {
    const StillSources& s = StillSources::get();
    TempDir out;
    ASSERT_EQ(runTool({"decode", s.dir.file("o.oskelt"), "-o", out.file("ref.png")}).exitCode, 0);
    const Picture decoded = readPngFile(out.file("ref.png"));
    for (const char* extension : {"jpg", "webp"}) {
        std::vector<unsigned char> previous;
        double previousPsnr = 0;
        for (const char* quality : {"90", "95", "100"}) {
            const std::string file = out.file(std::string("q") + quality + "." + extension);
            const ToolResult r =
                runTool({"decode", s.dir.file("o.oskelt"), "-q", quality, "-o", file});
            ASSERT_EQ(r.exitCode, 0) << r.describe();
            const std::vector<unsigned char> bytes = readBytes(file);
            EXPECT_NE(bytes, previous) << file;
            const double p = psnrRgb(decodeWithFfmpeg(file).rgba, decoded);
            EXPECT_GT(p, previousPsnr) << file;
            previous = bytes;
            previousPsnr = p;
        }
    }
}

} // namespace
