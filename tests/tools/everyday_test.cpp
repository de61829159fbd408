// Everyday use: output sizes, several files at once, frame timing for
// sequences, encoding from an Oskelt file, loops, quiet runs, stale frame
// files and help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "tools/CodedSources.h"
#include "tools/JsonFields.h"
#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

// One size request and the picture it must give. Option and value are passed as two separate
// arguments, and the source is the shared still of 200 by 100 pixels.
struct SizeCase {
    const char* name;
    const char* option;
    const char* value;
    // Width and height expected in the written PNG, not those asked for.
    int width;
    int height;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputSize : public ::testing::TestWithParam<SizeCase> {};

// Decodes the still with one option and measures the PNG that comes out; the pixels themselves are
// not compared.
TEST_P(OutputSize, FollowsTheAspectRatioWhereAsked) {
    const SizeCase& c = GetParam();
    TempDir out;
    const ToolResult r =
        runTool({"decode", Coded::get().still(), c.option, c.value, "-o", out.file("x.png")});
    // Stops here on failure, as reading a PNG that was never written would only hide the tool's
    // message.
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const Picture p = readPngFile(out.file("x.png"));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, OutputSize,
    ::testing::Values(SizeCase{"both_sides", "--size", "50x80", 50, 80},
                      SizeCase{"width_only", "--size", "100x", 100, 50},
                      SizeCase{"height_only", "--size", "x25", 50, 25},
                      SizeCase{"fit_wide_box", "--fit", "300x40", 80, 40},
                      SizeCase{"fit_tall_box", "--fit", "60x300", 60, 30},
                      SizeCase{"fit_never_enlarges", "--fit", "1000x1000", 200, 100}),
    [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

// Several files into one directory, by several threads: each as its own
// PNG (or frames directory with --all), a failure named and counted.
TEST(SeveralFiles, EachIntoTheDirectory) {
    const Coded& c = Coded::get();
    TempDir out;
    // Starts with the right name but ends after eight bytes, so it is recognised and then fails to
    // decode.
    writeBytes(out.file("broken.oskelt"), {'O', 'S', 'K', 'E', 'L', 'T', 0, 0});
    // Without --all the animation gives a single picture, so both inputs end up as one PNG each,
    // named after the input.
    const ToolResult r =
        runTool({"decode", c.still(), c.animation(), "-j", "2", "-o", out.file("d") + "/"});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    EXPECT_EQ(readPngFile(out.file("d/still.png")).width, 200);
    EXPECT_EQ(readPngFile(out.file("d/anim.png")).width, 64);
    EXPECT_NE(r.out.find("decoded 2 of 2 files"), std::string::npos) << r.out;

    // One bad input must not stop the others: the exit code is 1 and the message names the file,
    // yet both sound inputs are written, as the checks below show.
    const ToolResult all = runTool({"decode", c.animation(), c.still(), out.file("broken.oskelt"),
                                    "--all", "--format", "gif", "-o", out.file("g")});
    EXPECT_EQ(all.exitCode, 1) << all.describe();
    EXPECT_NE(all.err.find("broken.oskelt"), std::string::npos) << all.err;
    // The animation has five frames, and all must reach the GIF.
    EXPECT_EQ(readAnimationTiming(out.file("g/anim.gif")).frames, 5);
    EXPECT_EQ(decodeWithFfmpeg(out.file("g/still.gif")).rgba.width, 200);

    // With --all and no format, each input gets a folder of its own, so frame names from different
    // inputs cannot collide.
    const ToolResult frames =
        runTool({"decode", c.animation(), c.still(), "--all", "-o", out.file("f/")});
    ASSERT_EQ(frames.exitCode, 0) << frames.describe();
    // Numbering starts at 0, so 00004 is the last of five frames; the still has only 00000.
    EXPECT_EQ(readPngFile(out.file("f/anim/frame_00004.png")).width, 64);
    EXPECT_EQ(readPngFile(out.file("f/still/frame_00000.png")).width, 200);
}

// Timing options for encoding a sequence of four pictures, with the delays that must be stored.
struct TimingCase {
    const char* name;
    std::vector<std::string> options;
    // In milliseconds, one per picture, as the info command lists them.
    std::vector<int64_t> delays;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

class SequenceTiming : public ::testing::TestWithParam<TimingCase> {};

// An image sequence carries no timing: --fps and --delay give it one.
TEST_P(SequenceTiming, OptionsSetTheDelays) {
    const TimingCase& c = GetParam();
    TempDir dir;
    for (int i = 0; i < 4; ++i) {
        char name[32];
        // Numbers start at 0 and are padded to three digits, to match the pattern handed to the
        // encoder below.
        std::snprintf(name, sizeof name, "f_%03d.png", i);
        writePngFile(dir.file(name), syntheticPicture(64, 48, false, i));
    }
    // The pattern goes to the tool unexpanded; finding f_000.png to f_003.png is the tool's work.
    std::vector<std::string> args = {"encode", dir.file("f_%03d.png"), "-o", dir.file("x.oskelt")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = runTool(args);
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const ToolResult info = runTool({"info", dir.file("x.oskelt"), "--json"});
    // Compares the whole list, so a lost or extra frame fails as surely as a wrong delay.
    EXPECT_EQ(jsonIntArray(info.out, "delays"), c.delays);
}

// At 30 frames a second the pictures end at 33.3, 66.7, 100 and 133.3 ms. Rounded to 33, 67, 100
// and 133, the steps between them are 33, 34, 33 and 33. Rounding each delay alone would give 33
// four times and drift from the true rate. 30000/1001 rounds to the same steps.
INSTANTIATE_TEST_SUITE_P(
    Options, SequenceTiming,
    ::testing::Values(TimingCase{"default_25fps", {}, {40, 40, 40, 40}},
                      TimingCase{"fps_30", {"--fps", "30"}, {33, 34, 33, 33}},
                      TimingCase{"fps_fraction", {"--fps", "30000/1001"}, {33, 34, 33, 33}},
                      TimingCase{"delay_ms", {"--delay", "125"}, {125, 125, 125, 125}}),
    [](const ::testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

// Re-encoding an Oskelt file: frames, delays and alpha carry over.
TEST(EncodeFromOskelt, KeepsFramesAndDelays) {
    const Coded& c = Coded::get();
    TempDir dir;
    // No timing option is given, so the delays checked below can only come from the source file.
    const ToolResult r =
        runTool({"encode", c.animation(), "-q", "90", "-o", dir.file("re.oskelt")});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
    const ToolResult info = runTool({"info", dir.file("re.oskelt"), "--json"});
    // Five different delays, so a swapped, dropped or averaged one would show.
    EXPECT_EQ(jsonIntArray(info.out, "delays"), (std::vector<int64_t>{40, 60, 80, 100, 120}));
    const ToolResult s = runTool({"encode", c.still(), "-o", dir.file("still.oskelt")});
    ASSERT_EQ(s.exitCode, 0) << s.describe();
    const ToolResult sinfo = runTool({"info", dir.file("still.oskelt"), "--json"});
    // The still has an alpha channel, which must survive decoding and encoding again.
    EXPECT_TRUE(jsonBool(sinfo.out, "hasAlpha"));
    EXPECT_EQ(jsonInt(sinfo.out, "width"), 200);
}

// The play count each format stores, read from the file's own fields.
int gifRepeats(const std::vector<unsigned char>& f) {
    const std::string netscape = "NETSCAPE2.0";
    const std::string bytes(f.begin(), f.end());
    const size_t at = bytes.find(netscape);
    if (at == std::string::npos) {
        return -1; // no loop block: played once
    }
    // Behind the 11 letters come a block size and a block number of one byte each, then the count
    // with its low byte first. The bytes 02 00 at offsets 13 and 14 therefore read as 2.
    return f[at + 13] | f[at + 14] << 8;
}

// Returns the play count from the animation control chunk, or -1 when there is none.
int apngPlays(const std::vector<unsigned char>& f) {
    const std::string bytes(f.begin(), f.end());
    const size_t at = bytes.find("acTL");
    // The chunk's four letters are followed by a four-byte frame count and a four-byte play count,
    // high byte first. Offset 11 is thus the lowest byte of the play count; reading two of its
    // four bytes is enough for the small counts tested.
    return at == std::string::npos ? -1 : int(f[at + 11]) | int(f[at + 10]) << 8;
}

TEST(Loop, EveryAnimationFormatStoresThePlayCount) {
    const Coded& c = Coded::get();
    TempDir dir;
    // 0 stands for endless play, 1 needs no repeat, and 3 tells a count of plays from a count of
    // repeats.
    for (const int plays : {0, 1, 3}) {
        const std::string n = std::to_string(plays);
        for (const char* ext : {"gif", "apng", "webp"}) {
            const ToolResult r = runTool(
                {"decode", c.animation(), "--all", "--loop", n, "-o", dir.file(n + "." + ext)});
            ASSERT_EQ(r.exitCode, 0) << r.describe();
        }
        // GIF stores the repeats after the first showing: 3 plays are stored as 2, a single play
        // as no loop block at all, which gifRepeats reports as -1, and 0 stays 0 for endless.
        EXPECT_EQ(gifRepeats(readBytes(dir.file(n + ".gif"))), plays == 0   ? 0
                                                               : plays == 1 ? -1
                                                                            : plays - 1);
        // APNG and WebP store the number of plays itself, so no conversion is needed.
        EXPECT_EQ(apngPlays(readBytes(dir.file(n + ".apng"))), plays);
        EXPECT_EQ(readWebpAnimation(dir.file(n + ".webp")).loopCount, plays);
    }
}

// libwebp's own demuxer reads the animation back: every frame, each at
// its start time, and a lossy file far smaller than a lossless one.
TEST(WebpExport, TimingAndQualityReadBack) {
    // The same animation is written three times, with default settings, lossless and at quality
    // 20, so that only the coding differs between the sizes compared.
    const Coded& c = Coded::get();
    TempDir dir;
    ASSERT_EQ(runTool({"decode", c.animation(), "--all", "-o", dir.file("lossy.webp")}).exitCode,
              0);
    ASSERT_EQ(
        runTool({"decode", c.animation(), "--all", "--lossless", "-o", dir.file("lossless.webp")})
            .exitCode,
        0);
    ASSERT_EQ(runTool({"decode", c.animation(), "--all", "-q", "20", "-o", dir.file("q20.webp")})
                  .exitCode,
              0);
    const WebpAnimation a = readWebpAnimation(dir.file("lossy.webp"));
    ASSERT_EQ(a.frames.size(), 5u);
    // Each start is the sum of the delays before it: 40, 60, 80, 100 and 120 give 0, 40, 100, 180
    // and 280, and the last frame ends at 400.
    EXPECT_EQ(a.startMs, (std::vector<int>{0, 40, 100, 180, 280}));
    EXPECT_EQ(a.endMs, 400);
    const size_t lossy = readBytes(dir.file("lossy.webp")).size();
    EXPECT_LT(lossy, readBytes(dir.file("lossless.webp")).size());
    // Shows that -q reaches the encoder: a lower quality must give a smaller file than the
    // default.
    EXPECT_LT(readBytes(dir.file("q20.webp")).size(), lossy);
}

// --quiet: nothing on standard output; without it every command says what
// it wrote.
TEST(Quiet, SaysNothingButWritesTheFiles) {
    const Coded& c = Coded::get();
    TempDir dir;
    // The order matters, since the last run encodes the a.png that the first one writes. Each list
    // must end with its output path, because the loop takes the last argument as the name to look
    // for.
    const std::vector<std::vector<std::string>> runs = {
        {"decode", c.still(), "-o", dir.file("a.png")},
        {"decode", c.animation(), "--all", "-o", dir.file("a.gif")},
        {"decode", c.animation(), "--all", "-o", dir.file("frames/")},
        {"encode", dir.file("a.png"), "-o", dir.file("a.oskelt")},
    };
    // Taken by value, so adding --quiet below changes only this copy.
    for (std::vector<std::string> args : runs) {
        const std::string written = args[args.size() - 1];
        const ToolResult loud = runTool(args);
        ASSERT_EQ(loud.exitCode, 0) << loud.describe();
        EXPECT_NE(loud.out.find("wrote "), std::string::npos) << loud.out;
        EXPECT_NE(loud.out.find(written), std::string::npos) << loud.out;
        args.push_back("--quiet");
        // The output of the loud run is still there, so this also requires that existing files can
        // be written over.
        const ToolResult quiet = runTool(args);
        ASSERT_EQ(quiet.exitCode, 0) << quiet.describe();
        EXPECT_EQ(quiet.out, "");
        // Standard error must be empty too, so a warning on a successful quiet run fails the test.
        EXPECT_EQ(quiet.err, "");
    }
}

// Decoding a shorter animation into a directory that holds the frames of a
// longer one: the older frames its manifest lists beyond the new count are
// removed; files the tool did not write stay, whatever their names.
TEST(FrameDirectory, StaleFramesAreRemoved) {
    const Coded& c = Coded::get();
    TempDir dir;
    const std::string frames = dir.file("frames/");
    // Leaves five frames and a manifest that lists them, which the second decode relies on to know
    // what it may remove.
    ASSERT_EQ(runTool({"decode", c.animation(), "--all", "-o", frames}).exitCode, 0);
    const std::vector<std::string> earlier = listDirectory(frames);
    ASSERT_GT(earlier.size(), 3u);
    // Has the form of a frame name but appears in no manifest, so it must survive; matching by
    // name alone would delete it.
    writeBytes(dir.file("frames/frame_00097.png"), {1, 2, 3});
    writeBytes(dir.file("frames/notes.txt"), {1});
    // The still has one frame, so frame_00001 to frame_00004 become stale and frame_00000 is
    // replaced.
    ASSERT_EQ(runTool({"decode", c.still(), "--all", "-o", frames}).exitCode, 0);
    EXPECT_EQ(listDirectory(frames), (std::vector<std::string>{"frame_00000.png", "frame_00097.png",
                                                               "manifest.json", "notes.txt"}));
    const std::vector<unsigned char> manifest = readBytes(dir.file("frames/manifest.json"));
    // The manifest must describe the new content, or the next run would start from an outdated
    // list.
    EXPECT_EQ(jsonInt(std::string(manifest.begin(), manifest.end()), "frameCount"), 1);
}

// Without a manifest nothing is the tool's to remove; a manifest that names
// anything but frame files of its own folder removes nothing of that.
TEST(FrameDirectory, RemovesOnlyWhatTheManifestLists) {
    const Coded& c = Coded::get();
    TempDir dir;
    const std::string frames = dir.file("frames/");
    ASSERT_EQ(runTool({"decode", c.animation(), "--all", "-o", frames}).exitCode, 0);
    // Five frames and the manifest, the list that both later checks are measured against.
    const std::vector<std::string> written = listDirectory(frames);
    // Without its manifest the folder gives the tool no proof that the remaining frames are its
    // own.
    ASSERT_EQ(std::remove(dir.file("frames/manifest.json").c_str()), 0);
    ASSERT_EQ(runTool({"decode", c.still(), "--all", "-o", frames}).exitCode, 0);
    // The listing also matches because the second decode writes a new manifest in place of the
    // deleted one.
    EXPECT_EQ(listDirectory(frames), written); // frame 0 rewritten, the rest kept
    // Only the first entry names a frame of this folder. The others are a path leading out of it,
    // a name that is no frame's, a frame-like name with a dash among the digits, and a number
    // where a string belongs.
    const std::string manifest =
        "{\"frames\": [{\"file\": \"frame_00001.png\"}, {\"file\": \"../outside.png\"},"
        " {\"file\": \"notes.txt\"}, {\"file\": \"frame_0000-.png\"}, {\"file\": 7}]}";
    writeBytes(dir.file("frames/manifest.json"),
               std::vector<unsigned char>(manifest.begin(), manifest.end()));
    // The files the manifest names must really exist, or their survival would prove nothing.
    writeBytes(dir.file("frames/notes.txt"), {1});
    writeBytes(dir.file("frames/frame_0000-.png"), {1});
    writeBytes(dir.file("outside.png"), {1});
    ASSERT_EQ(runTool({"decode", c.still(), "--all", "-o", frames}).exitCode, 0);
    std::vector<std::string> expected = written;
    // The one file that may go. The entry is certain to be found, because the earlier listing was
    // checked to be unchanged and includes it.
    expected.erase(std::find(expected.begin(), expected.end(), "frame_00001.png"));
    expected.push_back("frame_0000-.png");
    expected.push_back("notes.txt");
    // listDirectory returns sorted names, so the expected list needs the same order after the
    // additions.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listDirectory(frames), expected);
    // The file one level up must still be there, which shows that the "../" entry was not
    // followed.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"frames", "outside.png"}));
}

TEST(Help, HelpAndVersionHaveTheirOwnPages) {
    for (const char* command : {"help", "version", "info", "decode", "encode"}) {
        const ToolResult r = runTool({"help", command});
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // page begins with the usage line.
        EXPECT_EQ(r.out.rfind(std::string("usage: oskelt ") + command, 0), 0u) << r.out;
        const ToolResult dash = runTool({command, "--help"});
        EXPECT_EQ(dash.exitCode, 0) << dash.describe();
        // Both ways of asking must print the same text, for the help and version commands too.
        EXPECT_EQ(dash.out, r.out);
    }
}

// The manual page built beside the tool is what "help --man" prints, and
// groff renders it without a complaint, every help page in it.
TEST(Help, ManualPageCarriesEveryHelpText) {
    const ToolResult man = runTool({"help", "--man"});
    ASSERT_EQ(man.exitCode, 0) << man.describe();
    const std::string tool = OSKELT_TOOL_PATH;
    // The page is expected in the directory that holds the tool, found by cutting the tool's path
    // at its last slash.
    const std::vector<unsigned char> built =
        readBytes(tool.substr(0, tool.rfind('/')) + "/oskelt.1");
    EXPECT_EQ(std::string(built.begin(), built.end()), man.out);
    TempDir dir;
    writeBytes(dir.file("oskelt.1"), built);
    const std::string rendered = dir.file("rendered.txt");
    // -ww turns on all groff warnings. They go to a file of their own, since groff can warn and
    // still exit with 0; that file must then be empty.
    const std::string command = "groff -ww -man -Tutf8 -P-c " + dir.file("oskelt.1") + " >" +
                                rendered + " 2>" + dir.file("warnings.txt");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(readBytes(dir.file("warnings.txt")).empty());
    const std::vector<unsigned char> text = readBytes(rendered);
    const std::string page(text.begin(), text.end());
    for (const char* command : {"info", "decode", "encode"}) {
        const ToolResult help = runTool({"help", command});
        // Every option line of the help shows in the page.
        size_t from = 0;
        // Walks the help text line by line: from marks the start of a line and nl its end. Text
        // behind the last line break is not looked at.
        for (size_t nl = help.out.find('\n'); nl != std::string::npos;
             from = nl + 1, nl = help.out.find('\n', from)) {
            const std::string line = help.out.substr(from, nl - from);
            const size_t dash = line.find("--");
            // Option lines are those that begin with two spaces and a dash; running text that
            // mentions an option is skipped, as are lines with only a short form.
            if (line.rfind("  -", 0) == 0 && dash != std::string::npos) {
                // Cuts out the long name up to the next space: "  -o, --output OUT" would give
                // "--output". If no space follows, the length becomes huge and substr takes the
                // rest of the line.
                const std::string option = line.substr(dash, line.find(' ', dash) - dash);
                EXPECT_NE(page.find(option), std::string::npos) << command << ": " << option;
            }
        }
    }
}

} // namespace

// --threads: the pictures of any thread count are those of one thread, for
// one file (which uses every processor unless told otherwise) and for
// several (one thread each unless told otherwise).
struct ThreadsCase {
    // Used only as the test's name; the options below decide what is run.
    const char* name;
    // Added to the end of every decode command; an empty list tests the tool's default.
    std::vector<std::string> options;
};

void PrintTo(const ThreadsCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case is compared with a run on one thread made within the same test, so no stored reference
// pictures are needed.
class ThreadsOption : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadsOption, GivesTheSingleThreadedPictures) {
    const Coded& c = Coded::get();
    // A picture of many coding tree block rows, which several threads share.
    const std::string large =
        std::string(OSKELT_FIXTURE_DIR) + "/../python/fixtures/still_4000x3000.oskelt";
    TempDir out;
    // Decodes three kinds of job with the given options: one large file, all frames of an
    // animation, and several files at once. The name goes in front of every output, so the two
    // calls below do not overwrite each other. A failed ASSERT leaves only this function, not the
    // test.
    const auto decode = [&](const std::vector<std::string>& options, const std::string& name) {
        std::vector<std::string> oneFile = {"decode", large, "-o", out.file(name + ".ppm")};
        std::vector<std::string> frames = {"decode", c.animation(), "--all", "-o",
                                           out.file(name + "_frames") + "/"};
        std::vector<std::string> several = {
            "decode", large, c.still(), "--format", "pam", "-o", out.file(name + "_several") + "/"};
        // Pointers let the loop extend the three lists in place before running them.
        for (std::vector<std::string>* args : {&oneFile, &frames, &several}) {
            args->insert(args->end(), options.begin(), options.end());
            const ToolResult r = runTool(*args);
            ASSERT_TRUE(r.exited && r.exitCode == 0) << r.describe();
        }
    };
    // The reference run; it gets an explicit count because the default may use more than one
    // thread.
    decode({"--threads", "1"}, "alone");
    decode(GetParam().options, "threaded");
    // PPM stores plain pixels without compression, so equal files mean equal pictures.
    EXPECT_EQ(readBytes(out.file("threaded.ppm")), readBytes(out.file("alone.ppm")));
    // The first, middle and last of the five frames. They are compared as decoded pixels, so a
    // difference in the PNG coding alone would not count.
    for (const char* frame : {"frame_00000.png", "frame_00002.png", "frame_00004.png"}) {
        EXPECT_EQ(readPngFile(out.file("threaded_frames/") + frame).pixels,
                  readPngFile(out.file("alone_frames/") + frame).pixels)
            << frame;
    }
    // Outputs take the input's name with the new extension, so each input is compared with its own
    // counterpart.
    for (const char* file : {"still_4000x3000.pam", "still.pam"}) {
        EXPECT_EQ(readBytes(out.file("threaded_several/") + file),
                  readBytes(out.file("alone_several/") + file))
            << file;
    }
}

// The last case combines 16 threads with two jobs, so that work is shared both between files and
// within a file. The result must be the same pictures whatever the number of processors on the
// test machine.
INSTANTIATE_TEST_SUITE_P(
    Counts, ThreadsOption,
    ::testing::Values(ThreadsCase{"default", {}}, ThreadsCase{"two", {"--threads", "2"}},
                      ThreadsCase{"four", {"--threads", "4"}},
                      ThreadsCase{"per_processor", {"--threads", "0"}},
                      ThreadsCase{"sixteen_with_jobs", {"--threads", "16", "-j", "2"}}),
    [](const ::testing::TestParamInfo<ThreadsCase>& i) { return std::string(i.param.name); });
