/*
 * Checks stepBlock, which reads the block at an offset and reports where the next one starts. A
 * table of hand-built byte strings covers single steps, accepted and refused, and separate tests
 * cover the reported fields, sums near the 32-bit limit and whole walks over damaged data. The
 * property behind them is that a successful step moves forward and stays inside the data, since a
 * reader loops on nextOffset until a step fails.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include <OskeltDec/OskeltDec.h>

#include "format/BlockStep.h"
#include "format/FileBuilder.h"

using namespace oskelt; // the library's internal names

namespace {

struct StepCase {
    std::string name;
    Bytes data;
    int32_t offset;
    bool hasAlpha;
    bool animated;
    int32_t status;
    int32_t nextOffset; // checked on success
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

// Filler in place of the file header, so that steps start at a nonzero offset and a read counted
// from the start of the data would meet 0x11 bytes.
Bytes withPrefix(size_t n) {
    return Bytes(n, 0x11);
}

// Each push_back copies b, so the next case may alter or rebuild it.
std::vector<StepCase> stepCases() {
    std::vector<StepCase> c;
    Bytes b = withPrefix(21);
    putFrame(b, 1000, false, 0, 9);
    c.push_back({"FrameH9P1000", b, 21, false, false, STATUS_OK, 1030});
    b = withPrefix(21);
    // An extension's length counts only the data behind its four bytes of tag and length: 21 + 4 +
    // 1 = 26.
    putExtension(b, 0x0100, 1);
    b.resize(b.size() + 10, 0);
    c.push_back({"ExtensionL1", b, 21, false, false, STATUS_OK, 26});
    b = withPrefix(21);
    putExtension(b, 0x0100, 0);
    // The spare bytes rule out a cut as the cause: a length of 0 is refused for itself.
    b.resize(b.size() + 10, 0);
    c.push_back({"ExtensionL0", b, 21, false, false, STATUS_BAD_FORMAT, 0});
    b = withPrefix(21);
    putExtension(b, 0x0015, 2); // a header tag behind the header is an extension block
    c.push_back({"HeaderTagIsExtension", b, 21, false, false, STATUS_OK, 27});
    b = withPrefix(21);
    // 21 + 7 + 10 = 38 is also the data size: a block may end exactly at the end, but no step can
    // start there.
    putFrame(b, 10);
    c.push_back({"FrameEndsAtEnd", b, 21, false, false, STATUS_OK, 38});
    c.push_back({"StepAtEnd", b, 38, false, false, STATUS_TRUNCATED, 0});
    b = withPrefix(21);
    putFrame(b, 0);
    // Overwrites the payload length, which follows the two tag bytes and the header length. In 32
    // bits 7 + 0xFFFFFFFF wraps to 6, and offset 27 would look valid within the 200 bytes.
    b[21 + 3] = 0xFF;
    b[21 + 4] = 0xFF;
    b[21 + 5] = 0xFF;
    b[21 + 6] = 0xFF;
    b.resize(200, 0);
    c.push_back({"PayloadAllOnes", b, 21, false, false, STATUS_TRUNCATED, 0});
    b = withPrefix(21);
    putFrame(b, 10);
    b.pop_back();
    c.push_back({"FrameOneByteShort", b, 21, false, false, STATUS_TRUNCATED, 0});
    b = withPrefix(21);
    putFrame(b, 10, true, 5);
    c.push_back({"AnimatedFrame", b, 21, false, true, STATUS_OK, 21 + 9 + 10});
    b = withPrefix(21);
    // These seven bytes form a complete still frame, but an animated one also needs its two delay
    // bytes, even though the header length says 7.
    putU16(b, 0xFFE0);
    b.push_back(7);
    putU32(b, 0);
    c.push_back({"AnimatedNeedsNineBytes", b, 21, false, true, STATUS_TRUNCATED, 0});
    c.push_back({"StillNeedsSevenBytes", b, 21, false, false, STATUS_OK, 28});
    b = withPrefix(21);
    putFrame(b, 10);
    // With alpha, one step passes both blocks: 17 bytes of frame and 27 of alpha.
    putFrame(b, 20, false, 0, 7, 0x0015); // alpha block: its tag is not examined
    c.push_back({"AlphaWithHeaderTag", b, 21, true, false, STATUS_OK, 21 + 17 + 27});
    b = withPrefix(21);
    putFrame(b, 10);
    putFrame(b, 20, false, 0, 7, 0x1234);
    c.push_back({"AlphaWithOtherTag", b, 21, true, false, STATUS_OK, 21 + 17 + 27});
    b.pop_back();
    c.push_back({"AlphaCutShort", b, 21, true, false, STATUS_TRUNCATED, 0});
    b = withPrefix(21);
    putFrame(b, 10);
    // Six bytes remain behind the frame, one fewer than an alpha block's tag, header length and
    // payload length take.
    b.resize(b.size() + 6, 0);
    c.push_back({"AlphaFixedFieldsCut", b, 21, true, false, STATUS_TRUNCATED, 0});
    b = withPrefix(21);
    // Header length and payload are both 0, so accepting the block would leave a walk at the same
    // offset for good. With alpha, the second block falls on the same bytes and the sum is still
    // 0.
    putU16(b, 0xFFE0);
    b.push_back(0);
    putU32(b, 0);
    b.resize(60, 0);
    c.push_back({"FrameNoAdvance", b, 21, false, false, STATUS_BAD_FORMAT, 0});
    c.push_back({"FrameAndAlphaNoAdvance", b, 21, true, false, STATUS_BAD_FORMAT, 0});
    b = withPrefix(8);
    c.push_back({"NegativeOffset", b, -1, false, false, STATUS_TRUNCATED, 0});
    // Offset 5 of 8 leaves three bytes, too few for a tag and a length.
    c.push_back({"FewerThanFourBytes", b, 5, false, false, STATUS_TRUNCATED, 0});
    return c;
}

class BlockStepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(BlockStepTable, StepsOrRefuses) {
    const StepCase& c = GetParam();
    BlockStep step;
    // A marker no successful step can produce, so a write by a failed step shows.
    step.nextOffset = -12345;
    const int32_t s = toStatus(
        stepBlock(c.data.data(), int32_t(c.data.size()), c.offset, c.hasAlpha, c.animated, &step));
    ASSERT_EQ(s, c.status);
    if (s == STATUS_OK) {
        EXPECT_EQ(step.nextOffset, c.nextOffset);
        EXPECT_GT(step.nextOffset, c.offset);
    } else {
        EXPECT_EQ(step.nextOffset, -12345) << "a failed step writes nothing";
    }
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, BlockStepTable, ::testing::ValuesIn(stepCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BlockStep, ReportsFieldsOfFrameAndAlphaBlocks) {
    Bytes b = withPrefix(3);
    // Header lengths 11 and 8 exceed the fixed fields, so the payloads must be found by the stored
    // length. The delay 0xBEEF would turn negative if read as a signed 16-bit value.
    putFrame(b, 12, true, 0xBEEF, 11);
    putFrame(b, 5, false, 0, 8, 0xFFE0);
    BlockStep step;
    ASSERT_EQ(toStatus(stepBlock(b.data(), int32_t(b.size()), 3, true, true, &step)), STATUS_OK);
    EXPECT_EQ(step.kind, BlockKind::Frame);
    EXPECT_EQ(step.tag, 0xFFE0u);
    EXPECT_EQ(step.headerLength, 11u);
    EXPECT_EQ(step.payloadLength, 12u);
    EXPECT_EQ(step.delay, 0xBEEF);
    EXPECT_EQ(step.alphaHeaderLength, 8u);
    EXPECT_EQ(step.alphaPayloadLength, 5u);
    EXPECT_EQ(step.nextOffset, int32_t(b.size()));

    b = withPrefix(1); // an odd offset: no alignment is assumed
    putExtension(b, 0xABCD, 300);
    ASSERT_EQ(toStatus(stepBlock(b.data(), int32_t(b.size()), 1, false, false, &step)), STATUS_OK);
    EXPECT_EQ(step.kind, BlockKind::Extension);
    EXPECT_EQ(step.tag, 0xABCDu);
    EXPECT_EQ(step.extensionLength, 300u);
}

TEST(BlockStep, LargeOffsetsNeverWrap) {
    // A frame block near the top of the 32-bit range with a huge payload:
    // the sum must not wrap to a smaller offset.
    Bytes b = withPrefix(0);
    putU16(b, 0xFFE0);
    b.push_back(0xFF);
    // 0xFF + 0x7FFFFFF0 = 0x800000EF, which is negative as a signed 32-bit number.
    putU32(b, 0x7FFFFFF0);
    BlockStep step;
    EXPECT_EQ(toStatus(stepBlock(b.data(), int32_t(b.size()), 0, false, false, &step)),
              STATUS_TRUNCATED);
    EXPECT_EQ(toStatus(stepBlock(b.data(), INT32_MIN, 0, false, false, &step)), STATUS_TRUNCATED);
    EXPECT_EQ(toStatus(stepBlock(nullptr, 100, 0, false, false, &step)), STATUS_TRUNCATED);
}

// A walk that steps block by block ends on every cut of a file and on every
// single-byte corruption of its block headers.
TEST(BlockStep, WalksEndOnCutAndCorruptedData) {
    Bytes file = withPrefix(21);
    for (int i = 0; i < 4; ++i) {
        putFrame(file, 9 + i, true, i);
        putFrame(file, 4 + i, false, 0, 7);
        putExtension(file, 0x0100 + i, 2 + i);
    }
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        // Offsets 21 to 39 span the first frame's nine header bytes, its nine payload bytes and
        // the first byte of its alpha block.
        for (size_t corrupt = 21; corrupt < 40; ++corrupt) {
            Bytes data(file.begin(), file.begin() + cut);
            // Where the corrupt offset lies behind the cut, the data stays a plain cut.
            if (corrupt < cut) {
                data[corrupt] ^= 0xFF;
            }
            int32_t o = 21;
            int steps = 0;
            BlockStep step;
            while (toStatus(stepBlock(data.data(), int32_t(data.size()), o, true, true, &step)) ==
                   STATUS_OK) {
                ASSERT_GT(step.nextOffset, o);
                ASSERT_LE(step.nextOffset, int32_t(data.size()));
                o = step.nextOffset;
                // The undamaged file takes eight steps, two for each group, as a frame and its
                // alpha block count as one. The limit turns an endless walk into a failure.
                ASSERT_LT(++steps, 100);
            }
        }
    }
}

} // namespace
