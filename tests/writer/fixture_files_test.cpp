// The committed images/*.oskelt files hold what tests/fixtures/README.md says
// they hold, and their payloads are the committed streams' pictures in
// order: a stale or hand-edited fixture fails here.
#include "support/AnnexB.h"
#include "support/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads `n` bytes, at most 4, as a little-endian number, from the last byte down so that the first
// ends up lowest: 0x15 0x00 gives 0x0015. `at()` throws when the field runs past the end, so a
// file cut short fails the test instead of being read out of bounds.
uint32_t le(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = (v << 8) | b.at(at + i);
    }
    return v;
}

// `beforeFrame` is the number of frames already met when the extension turns up: 0 puts it ahead
// of the first frame, and 3 in a three-frame file puts it after the last.
struct Extension {
    uint16_t tag;
    Bytes data;
    size_t beforeFrame;
    bool operator==(const Extension& o) const {
        return tag == o.tag && data == o.data && beforeFrame == o.beforeFrame;
    }
};

struct Expected {
    const char* file;
    const char* stream;
    uint8_t flags;
    uint32_t width, height;
    std::vector<uint16_t> delays; // animated only
    Bytes colorMap;
    std::vector<Extension> extensions;
};

// gtest finds this by argument lookup and prints the file name in place of the struct's raw bytes.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.file;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The values wrap at 256 (index 36 gives 253, index 37 gives 4) and no two of the 200 are equal,
// so a lost or shifted byte shows up in the comparison.
Bytes counting200() {
    Bytes b(200);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = uint8_t(i * 7 + 1);
    }
    return b;
}

const Bytes kTwoColours{0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0};

// The delays 40, 0 and 65535 reach both ends of the 16-bit field. The "extensions" entry has two
// extensions in front of the same frame, so their order is checked as well.
std::vector<Expected> expectations() {
    return {
        {"still", "images/still.hevc", 0x01, 64, 64, {}, {}, {}},
        {"still_alpha", "images/still_alpha.hevc", 0x21, 64, 64, {}, {}, {}},
        {"animated", "images/animated.hevc", 0x41, 80, 64, {10, 20, 30}, kTwoColours, {}},
        {"animated_alpha", "images/animated_alpha.hevc", 0x61, 80, 64, {40, 0, 65535}, {}, {}},
        {"odd_still", "images/odd_still.hevc", 0x01, 101, 75, {}, {}, {}},
        {"odd_still_alpha", "images/odd_still_alpha.hevc", 0x21, 101, 75, {}, {}, {}},
        {"odd_animated_alpha", "images/odd_animated_alpha.hevc", 0x61, 101, 75, {1, 2, 3}, {}, {}},
        {"extensions",
         "images/animated_alpha.hevc",
         0x61,
         80,
         64,
         {10, 20, 30},
         kTwoColours,
         {{0x0001, text("first"), 0},
          {0x0015, {1, 2, 3}, 2},
          {0x7777, counting200(), 2},
          {0x0002, text("last"), 3}}},
        {"still_1080", "streams/intra1080.hevc", 0x01, 1920, 1080, {}, {}, {}},
        {"animated_640",
         "streams/lowdelay640.hevc",
         0x41,
         640,
         480,
         std::vector<uint16_t>(30, 4),
         {},
         {}},
    };
}

class CommittedImage : public ::testing::TestWithParam<Expected> {};

TEST_P(CommittedImage, HoldsTheStreamsPicturesAsDocumented) {
    const Expected& e = GetParam();
    const Bytes file = oskelt_test::loadFixture(std::string("images/") + e.file + ".oskelt");
    const bool alpha = e.flags & 0x20;
    const bool animated = e.flags & 0x40;

    // The fixed header takes 21 bytes. This has to stop the test, since the iterator ranges below
    // aren't bounds-checked.
    ASSERT_GE(file.size(), 21u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), text("OSKELT"));
    EXPECT_EQ(le(file, 6, 2), 0x0015u);
    // Three bytes are compared with an 8-bit value, so the upper two must be zero.
    EXPECT_EQ(le(file, 8, 3), e.flags);
    EXPECT_EQ(le(file, 11, 3), 0x4680A5u);
    EXPECT_EQ(le(file, 14, 3), e.width);
    EXPECT_EQ(le(file, 17, 3), e.height);
    EXPECT_EQ(file[20], 1);
    size_t at = 21;
    // Animated files add a frame count and a colour count, two bytes each, then three bytes per
    // colour: with two colours the blocks start at 25 + 6 = 31.
    if (animated) {
        EXPECT_EQ(le(file, 21, 2), e.delays.size());
        const uint32_t colours = le(file, 23, 2);
        EXPECT_EQ(Bytes(file.begin() + 25, file.begin() + 25 + 3 * colours), e.colorMap);
        at = 25 + 3 * colours;
    }

    // Walk the blocks; alpha blocks follow their frame blocks directly.
    Bytes payloads;
    std::vector<uint16_t> delays;
    std::vector<Extension> extensions;
    while (at < file.size()) {
        const uint32_t tag = le(file, at, 2);
        if (tag != 0xFFE0) {
            const uint32_t length = le(file, at + 2, 2);
            // `delays` gains one entry per frame, even in stills, so its size is the current frame
            // index.
            extensions.push_back(Extension{
                uint16_t(tag), Bytes(file.begin() + at + 4, file.begin() + at + 4 + length),
                delays.size()});
            at += 4 + length;
            continue;
        }
        for (int block = 0; block < (alpha ? 2 : 1); ++block) {
            // Tag (2), header length (1) and payload length (4) make 7 bytes; only an animated
            // frame's first block adds a 2-byte delay, making 9.
            const size_t h = file.at(at + 2);
            const size_t p = le(file, at + 3, 4);
            EXPECT_EQ(h, block == 0 && animated ? 9u : 7u);
            if (block == 0) {
                delays.push_back(animated ? uint16_t(le(file, at + 7, 2)) : 0);
            }
            // Must hold before the payload is copied through plain iterators.
            ASSERT_LE(at + h + p, file.size());
            payloads.insert(payloads.end(), file.begin() + at + h, file.begin() + at + h + p);
            at += h + p;
        }
    }
    EXPECT_EQ(at, file.size());
    // Payloads were joined in file order, alpha right after its frame, so this also proves the
    // interleaving.
    EXPECT_EQ(payloads, oskelt_test::loadFixture(e.stream));
    EXPECT_EQ(extensions, e.extensions);
    if (animated) {
        EXPECT_EQ(delays, e.delays);
    } else {
        EXPECT_EQ(delays.size(), 1u);
    }
}

// The file name doubles as the test name, so it must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Images, CommittedImage, ::testing::ValuesIn(expectations()),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                             return std::string(info.param.file);
                         });

// The odd-sized images carry pictures of their size rounded up to even, and
// the alpha pictures hold exact 0 and 255 regions and values on both sides
// of 128 (what the alpha tests rely on).
TEST(FixtureStreams, OddImagesCarryEvenPictures) {
    for (const char* stream : {"images/odd_still.hevc", "images/odd_still_alpha.hevc",
                               "images/odd_animated_alpha.hevc"}) {
        for (const auto& picture : oskelt_test::referenceDecode(oskelt_test::loadFixture(stream))) {
            EXPECT_EQ(picture.width, 102) << stream;
            EXPECT_EQ(picture.height, 76) << stream;
        }
    }
}

TEST(FixtureStreams, AlphaPicturesSpanTheWholeRange) {
    for (const char* stream : {"images/still_alpha.hevc", "images/animated_alpha.hevc",
                               "images/odd_still_alpha.hevc", "images/odd_animated_alpha.hevc"}) {
        const auto pictures = oskelt_test::referenceDecode(oskelt_test::loadFixture(stream));
        // Colour and alpha pictures alternate, so the odd indexes are alpha; an odd count would
        // mean a pair is incomplete.
        ASSERT_EQ(pictures.size() % 2, 0u) << stream;
        for (size_t i = 1; i < pictures.size(); i += 2) {
            const auto& a = pictures[i];
            // A value of exactly 128 is counted nowhere. Half of each flat 16-column strip must
            // come back exact: at height 64, more than 512 of 1024 samples.
            size_t zero = 0, full = 0, below = 0, above = 0;
            for (size_t k = 0; k < a.lumaSize(); ++k) {
                const uint8_t v = a.y()[k];
                zero += v == 0;
                full += v == 255;
                below += v > 0 && v < 128;
                above += v > 128 && v < 255;
            }
            // The left and right 16 columns are flat 0 and 255 in the source.
            EXPECT_GT(zero, size_t(a.height) * 8) << stream << " picture " << i;
            EXPECT_GT(full, size_t(a.height) * 8) << stream << " picture " << i;
            EXPECT_GT(below, a.lumaSize() / 8) << stream << " picture " << i;
            EXPECT_GT(above, a.lumaSize() / 8) << stream << " picture " << i;
        }
    }
}

} // namespace
