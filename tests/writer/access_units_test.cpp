// Cutting a byte stream into coded pictures: on hand-made unit sequences
// whose picture boundaries are known, and on real streams against the
// number of pictures libavcodec decodes from them.
#include "support/AnnexB.h"
#include "support/ReferenceDecoder.h"
#include "writer/OskeltWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit with a three-byte (or four-byte) start code: two-byte header of
// `type`, then for slices a first byte whose top bit is
// first_slice_segment_in_pic_flag, then a marker byte.
Bytes unit(int type, bool firstSlice, uint8_t marker, bool longStartCode = false) {
    Bytes b = longStartCode ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
    b.push_back(uint8_t(type << 1));
    b.push_back(0x01);
    if (type < 32) {
        b.push_back(firstSlice ? 0x80 : 0x00);
    }
    b.push_back(marker);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<Bytes> split(const Bytes& stream) {
    return oskelt::splitAccessUnits(stream.data(), stream.size());
}

enum : int {
    kTrailR = 1,
    kIdrWRadl = 19,
    kVps = 32,
    kSps = 33,
    kPps = 34,
    kAud = 35,
    kEos = 36,
    kFiller = 38,
    kPrefixSei = 39,
    kSuffixSei = 40,
};

TEST(SplitAccessUnits, LeadingUnitsGoWithTheNextPictureTrailingUnitsWithTheLast) {
    const Bytes picture0 =
        cat({unit(kAud, false, 1, true), unit(kVps, false, 2, true), unit(kSps, false, 3),
             unit(kPps, false, 4), unit(kPrefixSei, false, 5), unit(kIdrWRadl, true, 6),
             unit(kIdrWRadl, false, 7), unit(kSuffixSei, false, 8), unit(kFiller, false, 9)});
    const Bytes picture1 =
        cat({unit(kPps, false, 10, true), unit(kTrailR, true, 11), unit(kEos, false, 12)});
    const Bytes picture2 = cat({unit(kTrailR, true, 13, true)});
    const Bytes picture3 = cat({unit(kTrailR, true, 14), unit(kTrailR, false, 15)});

    const auto pictures = split(cat({picture0, picture1, picture2, picture3}));
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[0], picture0);
    EXPECT_EQ(pictures[1], picture1);
    EXPECT_EQ(pictures[2], picture2);
    EXPECT_EQ(pictures[3], picture3);
}

TEST(SplitAccessUnits, DropsWhatPrecedesTheFirstPictureStart) {
    const Bytes picture = cat({unit(kSps, false, 3), unit(kIdrWRadl, true, 6)});
    // Garbage without a start code, then a slice whose picture start is
    // missing.
    const Bytes stream = cat({{0x12, 0x34, 0x00}, unit(kTrailR, false, 1), picture});
    const auto pictures = split(stream);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], picture);
}

TEST(SplitAccessUnits, UnitsAfterTheLastPictureStayWithIt) {
    const Bytes stream =
        cat({unit(kIdrWRadl, true, 6), unit(kSps, false, 3), unit(kPps, false, 4)});
    const auto pictures = split(stream);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], stream);
}

TEST(SplitAccessUnits, NoPictureGivesNothing) {
    EXPECT_TRUE(split(cat({unit(kVps, false, 1), unit(kSps, false, 2)})).empty());
    EXPECT_TRUE(split(Bytes{0, 0, 1}).empty());
    EXPECT_TRUE(split(Bytes{}).empty());
    EXPECT_TRUE(oskelt::splitAccessUnits(nullptr, 10).empty());
}

TEST(SplitAccessUnits, CutHeadersAreNotPictures) {
    // A slice whose third byte is missing can't be told to start a picture.
    const Bytes picture = unit(kIdrWRadl, true, 6);
    const Bytes stream = cat({picture, {0, 0, 1, uint8_t(kTrailR << 1), 0x01}});
    const auto pictures = split(stream);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], stream);
}

// Real streams: low-delay and reordering, one and several slice segments per
// picture, wavefronts, a conformance window, and the image fixtures with
// colour and alpha pictures interleaved.
class SplitRealStream : public ::testing::TestWithParam<const char*> {};

TEST_P(SplitRealStream, OnePayloadPerDecodedPicture) {
    const Bytes stream = oskelt_test::loadFixture(GetParam());
    const auto pictures = split(stream);
    EXPECT_EQ(pictures.size(), oskelt_test::referenceDecode(stream).size());

    // Together the payloads are the stream (x265 starts with a start code).
    Bytes joined;
    for (const Bytes& picture : pictures) {
        joined.insert(joined.end(), picture.begin(), picture.end());
    }
    EXPECT_EQ(joined, stream);

    // Each payload holds exactly one picture start, at a slice segment.
    for (size_t i = 0; i < pictures.size(); ++i) {
        int starts = 0;
        for (const auto& nal : oskelt_test::splitAnnexB(pictures[i])) {
            starts += nal.firstSliceInPicture() ? 1 : 0;
        }
        EXPECT_EQ(starts, 1) << "payload " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SplitRealStream,
                         ::testing::Values("images/still.hevc", "images/still_alpha.hevc",
                                           "images/animated.hevc", "images/animated_alpha.hevc",
                                           "images/odd_still.hevc", "images/odd_still_alpha.hevc",
                                           "images/odd_animated_alpha.hevc", "streams/single.hevc",
                                           "streams/slices.hevc", "streams/wpp.hevc",
                                           "streams/bframes1.hevc", "streams/bframes2.hevc",
                                           "streams/odd.hevc", "streams/intra1080.hevc",
                                           "streams/lowdelay640.hevc"));

TEST(SplitAccessUnitsDecode, EachPrefixOfPayloadsDecodesToThatManyPictures) {
    // In a low-delay stream every payload is one whole picture: the first k
    // payloads decode to k pictures, the same as the whole stream's first k.
    const Bytes stream = oskelt_test::loadFixture("images/animated_alpha.hevc");
    const auto pictures = split(stream);
    const auto whole = oskelt_test::referenceDecode(stream);
    ASSERT_EQ(pictures.size(), 6u);
    Bytes prefix;
    for (size_t k = 0; k < pictures.size(); ++k) {
        prefix.insert(prefix.end(), pictures[k].begin(), pictures[k].end());
        const auto decoded = oskelt_test::referenceDecode(prefix);
        ASSERT_EQ(decoded.size(), k + 1);
        EXPECT_EQ(decoded.back().planes, whole[k].planes) << "picture " << k;
    }
}

} // namespace
