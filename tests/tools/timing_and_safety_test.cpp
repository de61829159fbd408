// GIF timing as the format can hold it, and outputs that are written whole
// or not at all.
#include <gtest/gtest.h>

#include <ostream>

#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

struct GifTimingCase {
    const char* name;
    std::vector<int> delaysMs; // of the source animation
    bool expectWarning;        // frames shorter than GIF can show
};

void PrintTo(const GifTimingCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<int> repeated(int delay, int count) {
    return std::vector<int>(size_t(count), delay);
}

std::vector<int> alternating(int a, int b, int count) {
    std::vector<int> d;
    for (int i = 0; i < count; ++i) {
        d.push_back(i % 2 == 0 ? a : b);
    }
    return d;
}

class GifTiming : public ::testing::TestWithParam<GifTimingCase> {
protected:
    TempDir dir;
};

// libavformat reads the GIF back: no delay below 2/100 s, every frame time
// within one step of the source's (rounding never adds up), the total
// kept, and a warning (never a bare FFmpeg line) when frames were left out.
TEST_P(GifTiming, DelaysAsGifCanHoldThem) {
    const GifTimingCase& c = GetParam();
    std::vector<Picture> frames;
    for (size_t i = 0; i < c.delaysMs.size(); ++i) {
        frames.push_back(syntheticPicture(48, 32, false, int(i)));
    }
    writeApngFile(dir.file("s.apng"), frames, c.delaysMs);
    const ToolResult enc = runTool({"encode", dir.file("s.apng"), "-o", dir.file("x.oskelt")});
    ASSERT_EQ(enc.exitCode, 0) << enc.describe();
    const ToolResult r =
        runTool({"decode", dir.file("x.oskelt"), "--all", "-o", dir.file("x.gif")});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    EXPECT_EQ(r.err.find("[gif @"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("warning: ") != std::string::npos, c.expectWarning) << r.err;

    const AnimationTiming t = readAnimationTiming(dir.file("x.gif"));
    ASSERT_GE(t.frames, 1);
    int64_t totalSourceUs = 0;
    std::vector<int64_t> sourceStartsUs;
    for (const int d : c.delaysMs) {
        sourceStartsUs.push_back(totalSourceUs);
        totalSourceUs += int64_t(d) * 1000;
    }
    int64_t startUs = 0;
    for (int i = 0; i < t.frames; ++i) {
        EXPECT_GE(t.durationsUs[size_t(i)], 20000) << "frame " << i;
        // Each GIF frame starts within 5 ms of some source frame's start.
        int64_t nearest = INT64_MAX;
        for (const int64_t s : sourceStartsUs) {
            nearest = std::min(nearest, std::abs(s - startUs));
        }
        EXPECT_LE(nearest, 5000) << "frame " << i << " starts at " << startUs;
        startUs += t.durationsUs[size_t(i)];
    }
    EXPECT_NEAR(double(startUs), double(totalSourceUs), 5000.0);
    if (!c.expectWarning) {
        EXPECT_EQ(t.frames, int(c.delaysMs.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, GifTiming,
    ::testing::Values(GifTimingCase{"fps120", alternating(8, 9, 60), true},
                      GifTimingCase{"fps60", alternating(17, 16, 30), true},
                      GifTimingCase{"fps30", alternating(33, 34, 30), false},
                      GifTimingCase{"odd_delays", {15, 25, 35, 45, 55, 65}, false},
                      GifTimingCase{"short_last_frame", {50, 50, 5}, true},
                      GifTimingCase{"steady_40ms", repeated(40, 10), false}),
    [](const ::testing::TestParamInfo<GifTimingCase>& i) { return std::string(i.param.name); });

struct FailedWriteCase {
    const char* name;
    const char* output; // existing destination in the test directory
    std::vector<std::string> extra;
};

void PrintTo(const FailedWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedWrite : public ::testing::TestWithParam<FailedWriteCase> {
protected:
    void SetUp() override {
        std::vector<Picture> frames;
        for (int i = 0; i < 6; ++i) {
            frames.push_back(syntheticPicture(64, 40, true, i));
        }
        writeApngFile(dir.file("s.apng"), frames, repeated(40, 6));
        ASSERT_EQ(runTool({"encode", dir.file("s.apng"), "-o", dir.file("x.oskelt")}).exitCode, 0);
        // Cut inside the last frames: the first frames decode, then it fails.
        std::vector<unsigned char> bytes = readBytes(dir.file("x.oskelt"));
        bytes.resize(bytes.size() * 3 / 4);
        writeBytes(dir.file("cut.oskelt"), bytes);
    }
    TempDir dir;
};

// A run that fails part-way leaves the existing destination as it was and
// no temporary file behind.
TEST_P(FailedWrite, LeavesTheDestinationAsItWas) {
    const FailedWriteCase& c = GetParam();
    const std::vector<unsigned char> before = {'o', 'l', 'd'};
    writeBytes(dir.file(c.output), before);
    const std::vector<std::string> listed = listDirectory(dir.path());
    std::vector<std::string> args = {"decode", dir.file("cut.oskelt"), "-o", dir.file(c.output)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolResult r = runTool(args);
    ASSERT_TRUE(r.exited) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(readBytes(dir.file(c.output)), before);
    EXPECT_EQ(listDirectory(dir.path()), listed);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedWrite,
    ::testing::Values(FailedWriteCase{"gif", "exists.gif", {"--all"}},
                      FailedWriteCase{"apng", "exists.apng", {"--all"}},
                      FailedWriteCase{"webp", "exists.webp", {"--all"}},
                      FailedWriteCase{"png_of_a_lost_frame", "exists.png", {"--frame", "5"}}),
    [](const ::testing::TestParamInfo<FailedWriteCase>& i) { return std::string(i.param.name); });

TEST_F(FailedWrite, FailedEncodeKeepsTheOldFile) {
    const std::vector<unsigned char> before = {'o', 'l', 'd'};
    writeBytes(dir.file("old.oskelt"), before);
    writeBytes(dir.file("bad.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    const std::vector<std::string> listed = listDirectory(dir.path());
    const ToolResult r = runTool({"encode", dir.file("bad.png"), "-o", dir.file("old.oskelt")});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(readBytes(dir.file("old.oskelt")), before);
    EXPECT_EQ(listDirectory(dir.path()), listed);
}

// Ctrl-C in the middle of an export: the old file stays, no temporary
// file is left, whenever the signal comes.
TEST_F(FailedWrite, InterruptLeavesNoHalfFile) {
    const std::vector<unsigned char> before = {'o', 'l', 'd'};
    for (const char* name : {"i.webp", "i.gif"}) {
        for (const int afterMs : {50, 200, 600}) {
            writeBytes(dir.file(name), before);
            const std::vector<std::string> listed = listDirectory(dir.path());
            const ToolResult r =
                runToolInterrupted({"decode", dir.file("x.oskelt"), "--all", "--size", "1024x640",
                                    "--lossless", "-o", dir.file(name)},
                                   afterMs);
            EXPECT_TRUE((r.exited && r.exitCode == 0) || r.signal == SIGINT) << r.describe();
            // Either the old file, or (when the signal came after the new
            // one was in place) the whole new one: never anything between.
            const std::vector<unsigned char> after = readBytes(dir.file(name));
            if (after != before) {
                const int frames = std::string(name) == "i.webp"
                                       ? int(readWebpAnimation(dir.file(name)).frames.size())
                                       : readAnimationTiming(dir.file(name)).frames;
                EXPECT_EQ(frames, 6) << name << " after " << afterMs << " ms";
            }
            EXPECT_EQ(listDirectory(dir.path()), listed) << name << " after " << afterMs << " ms";
        }
    }
}

} // namespace
