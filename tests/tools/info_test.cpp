// info: the report's fields, in text and JSON, including extension blocks.
#include <gtest/gtest.h>

#include <OskeltDec/OskeltDec.h>

#include "support/ImageFixtures.h"
#include "tools/JsonFields.h"
#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

namespace {

// Each test gets a fixture object of its own and with it an empty directory, so the tests can
// reuse names such as s.png.
class InfoReport : public ::testing::Test {
protected:
    TempDir dir;
};

// Writes three extensions, two of them under one tag, and follows them from the JSON report to the
// bytes in the file.
TEST_F(InfoReport, ListsEveryExtensionBlockWithTagAndLength) {
    writePngFile(dir.file("s.png"), syntheticPicture(32, 24, false));
    writeBytes(dir.file("a.bin"), std::vector<unsigned char>(5, 0xAA));
    writeBytes(dir.file("b.bin"), std::vector<unsigned char>(300, 0xBB));
    // The tags are given in hexadecimal and in decimal, and out of numeric order: the report below
    // must keep the order of the command line.
    const ToolResult enc =
        runTool({"encode", dir.file("s.png"), "-o", dir.file("x.oskelt"), "--ext",
                 "0x0100=" + dir.file("a.bin"), "--ext", "7=" + dir.file("b.bin"), "--ext",
                 "0x0100=" + dir.file("b.bin")});
    ASSERT_TRUE(enc.exited && enc.exitCode == 0) << enc.describe();

    const ToolResult info = runTool({"info", dir.file("x.oskelt"), "--json"});
    ASSERT_TRUE(info.exited && info.exitCode == 0) << info.describe();
    // Both blocks of tag 0x0100 are listed, not only the first.
    EXPECT_EQ(jsonIntsOfKey(info.out, "tag"), (std::vector<int64_t>{0x100, 7, 0x100}));
    EXPECT_EQ(jsonIntsOfKey(info.out, "length"), (std::vector<int64_t>{5, 300, 300}));
    const std::vector<int64_t> offsets = jsonIntsOfKey(info.out, "offset");
    // Has to stop the test on failure, since the lines below index the list.
    ASSERT_EQ(offsets.size(), 3u);
    // A block takes four bytes for tag and length, then its data. The second therefore starts 9
    // bytes after the first, and the third 304 bytes after the second.
    EXPECT_EQ(offsets[1], offsets[0] + 4 + 5);
    EXPECT_EQ(offsets[2], offsets[1] + 4 + 300);
    // The last block ends the file.
    EXPECT_EQ(jsonInt(info.out, "fileSize"), offsets[2] + 4 + 300);
    EXPECT_EQ(jsonIntArray(info.out, "problems"), std::vector<int64_t>{});

    // The data of the block stands at offset + 4 in the file.
    const std::vector<unsigned char> file = readBytes(dir.file("x.oskelt"));
    // 9 is the first block in full, 4 + 5 bytes; the file must reach that far before its bytes are
    // read.
    ASSERT_GE(file.size(), size_t(offsets[0] + 9));
    // The tag 0x0100 is stored low byte first, so 0x00 comes before 0x01.
    EXPECT_EQ(file[size_t(offsets[0])], 0x00);
    EXPECT_EQ(file[size_t(offsets[0]) + 1], 0x01);
    EXPECT_EQ(file[size_t(offsets[0]) + 4], 0xAA);

    const ToolResult text = runTool({"info", dir.file("x.oskelt")});
    ASSERT_EQ(text.exitCode, 0) << text.describe();
    EXPECT_NE(text.out.find("tag 0x0100  5 bytes"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("32x24"), std::string::npos) << text.out;
}

TEST_F(InfoReport, ReportsTheHeaderOfAStillWithAlpha) {
    // Odd sides, so that a report of sides rounded up to even numbers would be noticed.
    writePngFile(dir.file("s.png"), syntheticPicture(31, 17, true));
    ASSERT_EQ(runTool({"encode", dir.file("s.png"), "-o", dir.file("x.oskelt")}).exitCode, 0);
    const ToolResult info = runTool({"info", dir.file("x.oskelt"), "--json"});
    ASSERT_TRUE(info.exited && info.exitCode == 0) << info.describe();
    EXPECT_EQ(jsonInt(info.out, "width"), 31);
    EXPECT_EQ(jsonInt(info.out, "height"), 17);
    EXPECT_EQ(jsonInt(info.out, "imageType"), 1);
    EXPECT_EQ(jsonString(info.out, "imageTypeName"), "still with alpha");
    EXPECT_TRUE(jsonBool(info.out, "hasAlpha"));
    EXPECT_FALSE(jsonBool(info.out, "animated"));
    EXPECT_EQ(jsonInt(info.out, "stillFrameBound"), 1);
    EXPECT_EQ(jsonInt(info.out, "frameBlocks"), 1);
    EXPECT_EQ(jsonInt(info.out, "fileSize"), int64_t(readBytes(dir.file("x.oskelt")).size()));
}

TEST_F(InfoReport, NotesAFileCutShort) {
    writePngFile(dir.file("s.png"), syntheticPicture(32, 24, false));
    ASSERT_EQ(runTool({"encode", dir.file("s.png"), "-o", dir.file("x.oskelt")}).exitCode, 0);
    std::vector<unsigned char> bytes = readBytes(dir.file("x.oskelt"));
    // Ten bytes off the end leave the frame block's stated length pointing past the data. Such a
    // block is not counted, hence 0 frame blocks below.
    bytes.resize(bytes.size() - 10);
    writeBytes(dir.file("cut.oskelt"), bytes);
    // A file with problems fails the check, in text and JSON alike, and
    // still lists what it found.
    const ToolResult info = runTool({"info", dir.file("cut.oskelt"), "--json"});
    ASSERT_TRUE(info.exited && info.exitCode == 1) << info.describe();
    EXPECT_EQ(jsonInt(info.out, "frameBlocks"), 0);
    // The problem is part of the report on standard output, not a message on standard error.
    EXPECT_NE(info.out.find("runs past the end of the data"), std::string::npos) << info.out;
    const ToolResult text = runTool({"info", dir.file("cut.oskelt")});
    EXPECT_EQ(text.exitCode, 1) << text.describe();
    EXPECT_NE(text.out.find("problem"), std::string::npos) << text.out;
}

// A file that ends cleanly before the frames its header promises, said in
// words for one frame and for several.
TEST_F(InfoReport, CountsMissingFramesInWords) {
    const struct {
        const char* fixture;
        // The cut must fall exactly on a block boundary. One byte less, and the report would be
        // about a block that runs past the end instead of a missing frame.
        size_t keep; // bytes: through the header, or through frame block 1
        const char* problem;
    } cases[] = {
        {"images/still.oskelt", 21, "the header promises 1 frame but the file holds 0"},
        {"images/animated.oskelt", 2744, "the header promises 3 frames but the file holds 2"}};
    for (const auto& c : cases) {
        std::vector<unsigned char> bytes = readBytes(oskelt_test::fixturePath(c.fixture));
        bytes.resize(c.keep);
        writeBytes(dir.file("short.oskelt"), bytes);
        const ToolResult info = runTool({"info", dir.file("short.oskelt")});
        EXPECT_EQ(info.exitCode, 1) << info.describe();
        // The label in front and the line break behind make this a match of the complete line, so
        // "1 frame" and "3 frames" are both checked to the letter.
        EXPECT_NE(info.out.find(std::string("problem     ") + c.problem + "\n"), std::string::npos)
            << info.out;
    }
}

// Several files in one run: each reported, the exit code 1 when any one
// is broken or missing, 0 when all are sound.
TEST_F(InfoReport, ChecksSeveralFiles) {
    writePngFile(dir.file("s.png"), syntheticPicture(32, 24, false));
    ASSERT_EQ(runTool({"encode", dir.file("s.png"), "-o", dir.file("a.oskelt")}).exitCode, 0);
    std::vector<unsigned char> bytes = readBytes(dir.file("a.oskelt"));
    bytes.resize(bytes.size() - 10);
    writeBytes(dir.file("cut.oskelt"), bytes);

    // Naming one file twice is allowed and gives two reports.
    const ToolResult sound = runTool({"info", dir.file("a.oskelt"), dir.file("a.oskelt")});
    EXPECT_EQ(sound.exitCode, 0) << sound.describe();
    // The broken file stands before the missing one, so a run that stopped at the first problem
    // would never mention absent.oskelt.
    const ToolResult mixed = runTool({"info", dir.file("a.oskelt"), dir.file("cut.oskelt"),
                                      dir.file("absent.oskelt"), "--json"});
    EXPECT_EQ(mixed.exitCode, 1) << mixed.describe();
    // With several files the JSON is an array, one entry for each.
    EXPECT_EQ(mixed.out.front(), '[') << mixed.out;
    // Two widths for three files: the cut file still has its header, while the missing one has an
    // error in place of the fields.
    EXPECT_EQ(jsonIntsOfKey(mixed.out, "width"), (std::vector<int64_t>{32, 32}));
    EXPECT_NE(mixed.out.find("runs past the end"), std::string::npos) << mixed.out;
    EXPECT_NE(mixed.out.find("\"error\": \"cannot open"), std::string::npos) << mixed.out;
    // A file that cannot be opened is reported twice, in the JSON for programs and on standard
    // error for people.
    EXPECT_NE(mixed.err.find("absent.oskelt"), std::string::npos) << mixed.err;
}

// Every frame is decoded: the first that fails is listed with its status,
// and the file fails the check.
TEST_F(InfoReport, DecodesEveryFrameUntilOneFails) {
    struct Case {
        const char* fixture;
        int exitCode;
        // Frames count from 0, so the number decoded before a failure is also the index of the
        // frame that failed: after frames 0 and 1 the count is 2 and the message names frame 2.
        int64_t framesDecoded;
        int32_t status; // of the frame that fails; STATUS_OK: none fails
    };
    // The cases cover a sound animation, a failure in the middle, one at the very first frame, and
    // a stream that is refused as unsupported rather than damaged.
    for (const Case& c : {
             Case{"damaged/animated.oskelt", 0, 4, STATUS_OK},
             Case{"damaged/animated_broken_frame2.oskelt", 1, 2, STATUS_DECODE_FAILED},
             Case{"damaged/still_broken_hash.oskelt", 1, 0, STATUS_DECODE_FAILED},
             Case{"unsupported/main10_animated.oskelt", 1, 0, STATUS_UNSUPPORTED},
         }) {
        // The problem in the library's words for the status.
        const std::string problem =
            c.status == STATUS_OK ? std::string()
                                  : "frame " + std::to_string(c.framesDecoded) +
                                        " could not be decoded: " + oskeltStatusText(c.status) +
                                        " (" + oskeltStatusName(c.status) + ")";
        const std::string path = oskelt_test::fixturePath(c.fixture);
        const ToolResult info = runTool({"info", path, "--json"});
        ASSERT_TRUE(info.exited) << info.describe();
        EXPECT_EQ(info.exitCode, c.exitCode) << info.describe();
        EXPECT_EQ(jsonInt(info.out, "framesDecoded"), c.framesDecoded) << c.fixture;
        // Without a failing frame there is no text to look for; the list of problems must be empty
        // instead.
        if (!problem.empty()) {
            EXPECT_NE(info.out.find(problem), std::string::npos) << info.out;
        } else {
            EXPECT_EQ(jsonIntArray(info.out, "problems"), std::vector<int64_t>{}) << info.out;
        }
        const ToolResult text = runTool({"info", path});
        EXPECT_EQ(text.exitCode, c.exitCode) << text.describe();
        // The closing bracket ends the number, so an expected 2 is not satisfied by a report of
        // 20.
        EXPECT_NE(text.out.find("decoded: " + std::to_string(c.framesDecoded) + ")"),
                  std::string::npos)
            << text.out;
    }
}

} // namespace
