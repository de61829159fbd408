// decode --all: PNG directories with a manifest, and animations whose frame
// count and timing libavformat reads back.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/JsonFields.h"
#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

// Encodes a short synthetic animation with the command-line tool, exports it through `decode
// --all` and compares frame counts, durations and pixels with the source. SetUp leaves the encoded
// file and the source frames in the fixture, and the fixture's tests each run their own export on
// them. Results are read back from the manifest and PNGs, through libavformat, or from WebP
// chunks. This delay list is the shared expectation: its length gives the frame count, and its
// unequal values expose delays that are swapped or averaged. The final test stands apart from the
// fixture and sets a GIF against an APNG of the same encoded file.
const std::vector<int> kDelaysMs = {50, 100, 150, 20};

class AnimationExport : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can take x.oskelt as
    // present.
    void SetUp() override {
        std::vector<Picture> frames;
        for (size_t i = 0; i < kDelaysMs.size(); ++i) {
            frames.push_back(syntheticPicture(64, 40, true, int(i)));
        }
        source_ = frames;
        writeApngFile(dir.file("source.apng"), frames, kDelaysMs);
        // The PSNR floors compare exports with the frames from before this step, so they cover the
        // encoder's loss at this quality as well as the export's.
        const ToolResult enc = runTool(
            {"encode", dir.file("source.apng"), "-o", dir.file("x.oskelt"), "--quality", "95"});
        ASSERT_TRUE(enc.exited && enc.exitCode == 0) << enc.describe();
    }

    // A file that cannot be opened gives an empty string, so a missing manifest shows up as failed
    // field checks in the caller.
    std::string readText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir dir;
    // The pixels before encoding; index i here belongs to delay i in kDelaysMs.
    std::vector<Picture> source_;
};

TEST_F(AnimationExport, DirectoryHoldsEveryFrameAndTheDelays) {
    // The test does not create the directory itself; the tool has to.
    const ToolResult r =
        runTool({"decode", dir.file("x.oskelt"), "--all", "-o", dir.file("frames") + "/"});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const std::string manifest = readText(dir.file("frames/manifest.json"));
    EXPECT_EQ(jsonInt(manifest, "frameCount"), int64_t(kDelaysMs.size()));
    EXPECT_EQ(jsonString(manifest, "delayUnit"), "ms");
    const std::vector<int64_t> delays = jsonIntsOfKey(manifest, "delay");
    EXPECT_EQ(delays, std::vector<int64_t>(kDelaysMs.begin(), kDelaysMs.end()));
    const std::vector<int64_t> durations = jsonIntsOfKey(manifest, "durationUs");
    // Fatal because the loop indexes durations by the source's frame count.
    ASSERT_EQ(durations.size(), kDelaysMs.size());
    for (size_t i = 0; i < kDelaysMs.size(); ++i) {
        EXPECT_EQ(durations[i], kDelaysMs[i] * 1000);
        char name[32];
        // Numbering starts at zero with five digits: i = 3 gives frames/frame_00003.png, 22
        // characters and the terminator in a buffer of 32.
        std::snprintf(name, sizeof name, "frames/frame_%05d.png", int(i));
        const Picture p = readPngFile(dir.file(name));
        EXPECT_EQ(p.channels, 4);
        EXPECT_GE(psnrRgb(p, source_[i]), 40.0) << name;
    }
}

TEST_F(AnimationExport, DelayUnitScalesDurations) {
    // The same encoded file is used as with milliseconds: the option changes only how the delay
    // numbers are turned into time.
    const ToolResult r = runTool({"decode", dir.file("x.oskelt"), "--all", "--delay-unit", "10us",
                                  "-o", dir.file("frames/")});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const std::string manifest = readText(dir.file("frames/manifest.json"));
    // A delay of 50 in units of 10 us is 500 us, where the default unit gives 50000. The extra
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(jsonIntsOfKey(manifest, "durationUs"), (std::vector<int64_t>{500, 1000, 1500, 200}));
}

struct ExportCase {
    const char* extension;
    const char* codec;
    int64_t toleranceUs;  // timing step of the format
    double minColourPsnr; // GIF has 256 colours per frame
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const ExportCase& c, std::ostream* os) {
    *os << c.extension;
}

// AnimationExport already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AnimationFile : public AnimationExport, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(AnimationFile, FramesAndTimingReadBack) {
    const ExportCase c = GetParam();
    // No --format is passed, so the extension alone selects the output.
    const std::string out = dir.file(std::string("x.") + c.extension);
    const ToolResult r = runTool({"decode", dir.file("x.oskelt"), "--all", "-o", out});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const AnimationTiming t = readAnimationTiming(out);
    EXPECT_EQ(t.codec, c.codec);
    ASSERT_EQ(t.frames, int(kDelaysMs.size()));
    for (size_t i = 0; i < kDelaysMs.size(); ++i) {
        // For a delay of 50 ms the GIF row accepts 40 to 60 ms, the APNG row 49 to 51 ms.
        EXPECT_NEAR(double(t.durationsUs[i]), kDelaysMs[i] * 1000.0, double(c.toleranceUs))
            << "frame " << i;
    }
    const std::vector<Picture> frames = readAnimationFrames(out);
    ASSERT_EQ(frames.size(), source_.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const Picture& got = frames[i];
        const Picture& src = source_[i];
        // The size checks are fatal because the loops below use the source's dimensions to read
        // both pictures.
        ASSERT_EQ(got.width, src.width);
        ASSERT_EQ(got.height, src.height);
        // Transparent where the source is clearly transparent, opaque where
        // it is clearly opaque (the image's alpha is on/off at 128); colour
        // compared where it shows.
        int wrongAlpha = 0;
        // Starts as a copy of the source, so pixels that the export leaves transparent add no
        // colour error.
        Picture gotShown = src;
        for (int y = 0; y < src.height; ++y) {
            for (int x = 0; x < src.width; ++x) {
                const int s = src.at(x, y)[3];
                const int a = got.at(x, y)[3];
                // Source alpha from 116 to 140 is too near the threshold to judge and is skipped.
                // At 141 the export must have at least 128, at 115 it must have less.
                if (std::abs(s - 128) > 12 && (a >= 128) != (s >= 128)) {
                    ++wrongAlpha;
                }
                if (a >= 128) {
                    // Four bytes a pixel, rows without padding: at width 64, x = 2 and y = 1 start
                    // at byte (64 + 2) * 4 = 264.
                    uint8_t* d = &gotShown.pixels[(size_t(y) * size_t(src.width) + size_t(x)) * 4];
                    // Three bytes only: the copy keeps the source's alpha.
                    std::memcpy(d, got.at(x, y), 3);
                }
            }
        }
        EXPECT_EQ(wrongAlpha, 0) << "frame " << i;
        EXPECT_GE(psnrRgb(gotShown, src), c.minColourPsnr) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AnimationFile,
                         ::testing::Values(ExportCase{"gif", "gif", 10000, 30.0},
                                           ExportCase{"apng", "apng", 1000, 40.0}),
                         [](const ::testing::TestParamInfo<ExportCase>& i) {
                             return std::string(i.param.extension);
                         });

// FFmpeg 5.1 reads no animated WebP, so the file's frame chunks are read
// directly.
TEST_F(AnimationExport, WebpCarriesEveryFrameWithItsDuration) {
    const std::string out = dir.file("x.webp");
    const ToolResult r = runTool({"decode", dir.file("x.oskelt"), "--all", "-o", out});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    // Comparing whole vectors checks count, order and values at once.
    EXPECT_EQ(webpFrameDurationsMs(readBytes(out)), kDelaysMs);
}

} // namespace

namespace {

// Photo-like frames (a Mandelbrot zoom) through GIF's 256 colours a frame:
// libavcodec's decode of the GIF against that of the APNG export of the
// same file. (On a panned photograph, libavfilter's palettegen and
// paletteuse measured 35.9 dB where the tool's earlier median cut gave
// 31.7.)
TEST(GifPalette, PhotoLikeFramesKeepTheirColours) {
    TempDir dir;
    runFfmpeg("-f lavfi -i mandelbrot=size=160x120:rate=10 -frames:v 6 " + dir.file("m.apng"));
    ASSERT_EQ(
        runTool({"encode", dir.file("m.apng"), "-q", "90", "-o", dir.file("m.oskelt")}).exitCode,
        0);
    ASSERT_EQ(runTool({"decode", dir.file("m.oskelt"), "--all", "-o", dir.file("m.gif")}).exitCode,
              0);
    ASSERT_EQ(
        runTool({"decode", dir.file("m.oskelt"), "--all", "-o", dir.file("ref.apng")}).exitCode, 0);
    const std::vector<Picture> gif = readAnimationFrames(dir.file("m.gif"));
    const std::vector<Picture> ref = readAnimationFrames(dir.file("ref.apng"));
    ASSERT_EQ(gif.size(), 6u);
    ASSERT_EQ(ref.size(), 6u);
    for (size_t i = 0; i < gif.size(); ++i) {
        // Both exports come from m.oskelt, so the encoder's loss is in both pictures and the floor
        // measures what the GIF export adds.
        EXPECT_GE(psnrRgb(gif[i], ref[i]), 33.0) << "frame " << i;
    }
}

} // namespace
