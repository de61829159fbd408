/*
 * Checks parseHeader on hand-built files: the status it returns, the fields it writes and the
 * fields it leaves alone. To tell the last two apart, an ImageInfo is filled with a marker value
 * before the call and searched for it afterwards. Failures come in two kinds: some leave the whole
 * struct as it was, while a header that is found but refused sets firstBlockOffset to -1. The
 * closing sweep over cuts and bit flips asks only for a known status and, on success, a plausible
 * offset.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include <OskeltDec/OskeltDec.h>

#include "format/FileBuilder.h"
#include "format/HeaderParse.h"

using namespace oskelt; // the library's internal names

namespace {

constexpr int32_t kUntouched = 0x5A5A5A5A;

// Treats ImageInfo as a row of int32_t, reserved fields included. This holds as long as its fields
// are 32-bit integers; one of another type would break both this and allUntouched.
ImageInfo untouchedInfo() {
    ImageInfo info;
    int32_t* fields = reinterpret_cast<int32_t*>(&info);
    for (size_t i = 0; i < sizeof info / sizeof(int32_t); ++i) {
        fields[i] = kUntouched;
    }
    return info;
}

bool allUntouched(const ImageInfo& info) {
    const int32_t* fields = reinterpret_cast<const int32_t*>(&info);
    for (size_t i = 0; i < sizeof info / sizeof(int32_t); ++i) {
        if (fields[i] != kUntouched) {
            return false;
        }
    }
    return true;
}

// 21 bytes: 6 of magic and 15 of header. The bytes of width and height all differ, so a wrong byte
// order would show.
Bytes stillFile(uint8_t flags = 0x01) {
    Bytes b = magic();
    putHeader(b, flags, 0x010203, 0x0A0B0C);
    return b;
}

// The flags must include 0x40, or putHeader leaves out the frame count, colour count and colour
// map.
Bytes animatedFile(uint8_t flags, uint32_t frames, uint32_t colors) {
    Bytes b = magic();
    putHeader(b, flags, 640, 480, 1, frames, colors);
    return b;
}

// A length of -2 stands for the real size of the data. Tests of null data or negative lengths call
// parseHeader directly.
int32_t parse(const Bytes& b, ImageInfo* info, int32_t length = -2) {
    return toStatus(parseHeader(b.data(), length == -2 ? int32_t(b.size()) : length, info));
}

TEST(HeaderParse, StillHeaderFillsEveryFieldButColorCount) {
    const Bytes b = stillFile();
    ASSERT_EQ(b.size(), 21u);
    ImageInfo info = untouchedInfo();
    ASSERT_EQ(parse(b, &info), STATUS_OK);
    EXPECT_EQ(info.firstBlockOffset, 21);
    EXPECT_EQ(info.width, 0x010203);
    EXPECT_EQ(info.height, 0x0A0B0C);
    EXPECT_EQ(info.imageType, 0);
    EXPECT_EQ(info.frameCount, 1);
    EXPECT_EQ(info.stillFrameBound, 1);
    EXPECT_EQ(info.flagBit4, 0);
    EXPECT_EQ(info.version, 1);
    // A still header has no colour count, so the field keeps the caller's value and must not be
    // read as 0.
    EXPECT_EQ(info.colorCount, kUntouched);
    for (int32_t r : info.reserved) {
        EXPECT_EQ(r, kUntouched);
    }
}

struct FlagCase {
    uint8_t flags;
    // Bit 0x20 adds 1 and bit 0x40 adds 3, so 0x61 gives 4.
    int32_t imageType;
    int32_t flagBit4;
    // The low four bits of the flags: 0x0F gives 15 and 0x11 gives 1.
    int32_t stillFrameBound;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << int(c.flags);
}

class HeaderFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(HeaderFlags, GiveImageTypeAndBits) {
    const FlagCase c = GetParam();
    const bool animated = c.flags & 0x40;
    // Bit 0x40 decides the layout, so the file has to be built to match the flags under test.
    const Bytes b = animated ? animatedFile(c.flags, 3, 0) : stillFile(c.flags);
    Bytes padded = b;
    padded.resize(b.size() + 16, 0); // an animated header wants 25 bytes behind its tag
    ImageInfo info = untouchedInfo();
    ASSERT_EQ(parse(padded, &info), STATUS_OK);
    EXPECT_EQ(info.imageType, c.imageType);
    EXPECT_EQ(info.flagBit4, c.flagBit4);
    EXPECT_EQ(info.stillFrameBound, c.stillFrameBound);
    // The count is read from an animated header; a still image reports 1.
    EXPECT_EQ(info.frameCount, animated ? 3 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderFlags,
                         ::testing::Values(FlagCase{0x21, 1, 0, 1}, FlagCase{0x11, 0, 1, 1},
                                           FlagCase{0x41, 3, 0, 1}, FlagCase{0x61, 4, 0, 1},
                                           FlagCase{0x0F, 0, 0, 15}, FlagCase{0x00, 0, 0, 0},
                                           // bit 7 is not interpreted
                                           FlagCase{0x81, 0, 0, 1}, FlagCase{0xE1, 4, 0, 1}));

TEST(HeaderParse, SecondAndThirdFlagBytesAreIgnored) {
    Bytes b = stillFile(0x21);
    // The flag bytes sit at 8, 9 and 10, behind six bytes of magic and two of tag.
    b[9] = 0xFF;
    b[10] = 0xFF;
    ImageInfo plain = untouchedInfo();
    ImageInfo noisy = untouchedInfo();
    ASSERT_EQ(parse(stillFile(0x21), &plain), STATUS_OK);
    ASSERT_EQ(parse(b, &noisy), STATUS_OK);
    // Comparing whole structs works because both started from the same marker, so fields left
    // unwritten are equal too.
    EXPECT_EQ(std::memcmp(&plain, &noisy, sizeof plain), 0);
}

TEST(HeaderParse, AnimatedHeaderNeeds25BytesBehindItsTag) {
    Bytes b = animatedFile(0x41, 7, 2); // 6 + 2 + 17 + 6 = 31 bytes
    ASSERT_EQ(b.size(), 31u);
    // The tag ends at 8, and 8 + 25 = 33. The 31 bytes as built would be refused although the
    // header and colour map are complete.
    b.resize(33, 0);
    ImageInfo info = untouchedInfo();
    ASSERT_EQ(parse(b, &info), STATUS_OK);
    EXPECT_EQ(info.colorCount, 2);
    EXPECT_EQ(info.frameCount, 7);
    EXPECT_EQ(info.firstBlockOffset, 31);

    b.resize(32);
    info = untouchedInfo();
    EXPECT_EQ(parse(b, &info), STATUS_TRUNCATED);
    // The header was found before the data proved too short, so the refusal is recorded in the
    // struct and not just in the status.
    EXPECT_EQ(info.firstBlockOffset, -1);
}

TEST(HeaderParse, ColorMapPastTheEndStillParses) {
    Bytes b = magic();
    putHeader(b, 0x41, 16, 16, 1, 1, 1000, /*withColorMap=*/false);
    b.resize(40, 0);
    ImageInfo info = untouchedInfo();
    ASSERT_EQ(parse(b, &info), STATUS_OK);
    EXPECT_EQ(info.colorCount, 1000);
    // 3025 lies far behind the 40 bytes given. A successful parse therefore does not promise that
    // firstBlockOffset is inside the data; whoever steps from it must check.
    EXPECT_EQ(info.firstBlockOffset, 6 + 2 + 17 + 3000);
}

struct StatusCase {
    std::string name;
    Bytes data;
    int32_t expected;
    // The cases set either this or firstBlockRefused, depending on whether the failure comes
    // before or after a header is found.
    bool infoUntouched;     // nothing at all written
    bool firstBlockRefused; // firstBlockOffset == -1
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<StatusCase> statusCases() {
    std::vector<StatusCase> cases;
    Bytes b = stillFile();
    b.pop_back();
    cases.push_back({"TwentyBytes", b, STATUS_TRUNCATED, true, false});
    b = stillFile();
    b[0] = 'X';
    cases.push_back({"WrongMagic", b, STATUS_BAD_FORMAT, true, false});
    b = stillFile();
    // The last of the three signature bytes, at 11 to 13.
    b[13] = 0x47;
    cases.push_back({"WrongSignature", b, STATUS_BAD_FORMAT, false, true});
    b = stillFile();
    // The version is the last byte of a still header.
    b[20] = 2;
    cases.push_back({"VersionTwo", b, STATUS_UNSUPPORTED, false, true});
    b = magic();
    // Ahead of the header, a length of 4 counted from the tag leads from 6 to 10, into the block's
    // own data. There the bytes 0, 1, 2, 3 read as a tag and a length of 0x0302 = 770, which
    // leaves the 30 bytes without meeting a header.
    putExtension(b, 0x0001, 4);
    putExtension(b, 0x0002, 4);
    putExtension(b, 0x0003, 4);
    cases.push_back({"OnlyExtensionBlocks", b, STATUS_INVALID_REQUEST, true, false});
    // L counts from the tag ahead of the header: L = 2 is refused, 3 accepted.
    b = magic();
    putU16(b, 0x0001);
    putU16(b, 2);
    // Padding past the 21 bytes of the shortest header, so that the block length and not the size
    // of the data causes the refusal.
    b.resize(31, 0);
    cases.push_back({"AheadBlockLengthTwo", b, STATUS_BAD_FORMAT, true, false});
    b = magic();
    putU16(b, 0x0001);
    putU16(b, 0);
    b.resize(31, 0);
    cases.push_back({"AheadBlockLengthZero", b, STATUS_BAD_FORMAT, true, false});
    // A frame block ahead of the header whose H + P is 0 must not hold the walk.
    b = magic();
    putU16(b, 0xFFE0);
    b.push_back(0);
    putU32(b, 0);
    b.resize(40, 0);
    // stepBlock answers the same block with STATUS_BAD_FORMAT; here the outcome is that no header
    // was found.
    cases.push_back({"AheadFrameNoAdvance", b, STATUS_INVALID_REQUEST, true, false});
    // A frame block ahead of the header that jumps far past the end.
    b = magic();
    putU16(b, 0xFFE0);
    b.push_back(7);
    // In 32 bits 7 + 0xFFFFFFFF wraps to 6, which would send the walk to offset 12 instead of past
    // the end.
    putU32(b, 0xFFFFFFFF);
    b.resize(40, 0);
    cases.push_back({"AheadFrameHugePayload", b, STATUS_INVALID_REQUEST, true, false});
    return cases;
}

class HeaderStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HeaderStatus, YieldsDocumentedStatus) {
    const StatusCase& c = GetParam();
    ImageInfo info = untouchedInfo();
    EXPECT_EQ(parse(c.data, &info), c.expected);
    if (c.infoUntouched) {
        EXPECT_TRUE(allUntouched(info));
    }
    if (c.firstBlockRefused) {
        EXPECT_EQ(info.firstBlockOffset, -1);
        // A refused header must not leave a size or frame count that looks usable.
        EXPECT_EQ(info.width, kUntouched);
        EXPECT_EQ(info.frameCount, kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderStatus, ::testing::ValuesIn(statusCases()),
                         [](const auto& info) { return info.param.name; });

TEST(HeaderParse, HeaderBehindAnAheadBlockIsFound) {
    Bytes b = magic();
    putU16(b, 0x0001);
    putU16(b, 10);
    // The length of 10 includes the tag and length fields, so the header starts at 6 + 10 = 16 and
    // ends at 31.
    b.resize(16, 0);
    putHeader(b, 0x01, 8, 8);
    ASSERT_EQ(b.size(), 31u);
    ImageInfo info = untouchedInfo();
    ASSERT_EQ(parse(b, &info), STATUS_OK);
    EXPECT_EQ(info.firstBlockOffset, 31);

    // A frame block ahead of the header is passed by H + P from its tag.
    b = magic();
    putFrame(b, 5);
    putHeader(b, 0x01, 8, 8);
    info = untouchedInfo();
    ASSERT_EQ(parse(b, &info), STATUS_OK);
    EXPECT_EQ(info.firstBlockOffset, int32_t(b.size()));
}

TEST(HeaderParse, NullAndNegativeArguments) {
    const Bytes b = stillFile();
    ImageInfo info = untouchedInfo();
    // A missing info is an invalid request even with good data, while null data or a negative
    // length counts as truncated.
    EXPECT_EQ(toStatus(parseHeader(b.data(), int32_t(b.size()), nullptr)), STATUS_INVALID_REQUEST);
    EXPECT_EQ(toStatus(parseHeader(nullptr, 21, &info)), STATUS_TRUNCATED);
    EXPECT_EQ(toStatus(parseHeader(b.data(), -1, &info)), STATUS_TRUNCATED);
    EXPECT_EQ(toStatus(parseHeader(b.data(), INT32_MIN, &info)), STATUS_TRUNCATED);
    // One check serves the three calls above that were given info.
    EXPECT_TRUE(allUntouched(info));
}

// A status added to the library has to be listed here before the sweep below accepts it.
bool isDocumentedStatus(int32_t s) {
    return s == STATUS_OK || s == STATUS_INVALID_REQUEST || s == STATUS_BAD_FORMAT ||
           s == STATUS_UNSUPPORTED || s == STATUS_TRUNCATED;
}

// Every prefix of a valid file and every single-bit flip of its header
// region gets a status of the table; the sanitizer build checks the reads.
TEST(HeaderParse, CutsAndBitFlipsAlwaysGiveATableStatus) {
    Bytes file = magic();
    putU16(file, 0x0009); // ahead of the header L counts from the tag:
    putU16(file, 4);      // a block of just its tag and length
    putHeader(file, 0x61, 100, 75, 1, 3, 4);
    putFrame(file, 20, true, 10);
    putFrame(file, 20, true, 10);
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        Bytes prefix(file.begin(), file.begin() + cut);
        ImageInfo info = untouchedInfo();
        // An empty vector may or may not return null from data(), so the empty cut passes null
        // explicitly.
        const int32_t s = toStatus(parseHeader(cut ? prefix.data() : nullptr, int32_t(cut), &info));
        EXPECT_TRUE(isDocumentedStatus(s)) << "cut " << cut << " status " << s;
    }
    // Magic, the block ahead, the animated header without its map, and a colour map of four
    // entries: 41 bytes, or 328 single-bit flips.
    const size_t headerEnd = 6 + 4 + 19 + 12;
    for (size_t bit = 0; bit < headerEnd * 8; ++bit) {
        Bytes flipped = file;
        flipped[bit / 8] ^= uint8_t(1u << (bit % 8));
        ImageInfo info = untouchedInfo();
        const int32_t s = parse(flipped, &info);
        EXPECT_TRUE(isDocumentedStatus(s)) << "bit " << bit << " status " << s;
        // A flip in a field such as the width still parses, so success is allowed, but the first
        // block cannot start within the magic.
        if (s == STATUS_OK) {
            EXPECT_GE(info.firstBlockOffset, 6);
        }
    }
}

TEST(HeaderParse, VersionIsTwelve) {
    // Pins the number, so a change of the library version has to be made here as well.
    EXPECT_EQ(kLibraryVersion, 12);
}

} // namespace
