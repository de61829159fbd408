// When the engine adapter reports pictures and in which order: picture
// boundaries, the reorder limit, empty units and new output sequences.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "engine_harness.h"

namespace oskelt_test {
namespace {

std::vector<NalUnit> unitsOf(const char* file) {
    return splitAnnexB(loadFixture(std::string("streams/") + file));
}

std::vector<uint8_t> packedOf(const std::vector<DeliveredPicture>& pictures, size_t i) {
    return pictures.at(i).picture.planes;
}

TEST(EngineTiming, StillPictureCompletesAtEndOfInput) {
    const std::vector<std::vector<NalUnit>> accessUnits =
        splitAccessUnits(unitsOf("intra1080.hevc"));
    ASSERT_EQ(accessUnits.size(), 1u);
    EngineHarness harness;
    for (const NalUnit& unit : accessUnits[0]) {
        SCOPED_TRACE("NAL unit type " + std::to_string(unit.type()));
        // Parameter sets, SEI and the slice itself finish nothing: the slice
        // is gathered until the input ends.
        EXPECT_EQ(harness.feed(unit), 0);
    }
    EXPECT_EQ(harness.complete(), 1);
    ASSERT_EQ(harness.delivered.size(), 1u);
    EXPECT_TRUE(packedOf(harness.delivered, 0) ==
                referenceDecode(loadFixture("streams/intra1080.hevc")).at(0).planes);
    // Nothing is gathered any more.
    EXPECT_EQ(harness.complete(), 0);
}

TEST(EngineTiming, MultiSlicePictureReportedByTheUnitThatStartsTheNext) {
    const std::vector<NalUnit> units = unitsOf("slices.hevc");
    const std::vector<ReferencePicture> expected =
        referenceDecode(loadFixture("streams/slices.hevc"));
    EngineHarness harness;
    int slicesInPicture = 0;
    int picturesStarted = 0;
    for (const NalUnit& unit : units) {
        const int32_t result = harness.feed(unit);
        if (!unit.isVcl()) {
            EXPECT_EQ(result, 0);
            continue;
        }
        if (unit.firstSliceInPicture()) {
            // Low delay: the previous picture comes out now, complete.
            EXPECT_EQ(result, picturesStarted > 0 ? 1 : 0);
            if (picturesStarted > 0) {
                EXPECT_EQ(slicesInPicture, 3);
            }
            ++picturesStarted;
            slicesInPicture = 1;
        } else {
            EXPECT_EQ(result, 0) << "reported after a slice segment that isn't the last";
            ++slicesInPicture;
        }
    }
    EXPECT_EQ(harness.complete(), 1);
    ASSERT_EQ(harness.delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(packedOf(harness.delivered, i) == expected[i].planes) << "picture " << i;
}

struct LimitCase {
    const char* file;
    uint32_t reorderLimit;     // sps_max_num_reorder_pics of the highest sub-layer
    std::vector<int32_t> pocs; // in output order, as the encoder numbered them
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.file;
}

class EngineReorderLimit : public ::testing::TestWithParam<LimitCase> {};

// The first `limit` completed pictures are held back, every later
// completion hands out one picture, and `limit` pictures stay inside until
// empty units ask for them one by one.
TEST_P(EngineReorderLimit, HoldsBackExactlyTheLimit) {
    const LimitCase& c = GetParam();
    const std::vector<std::vector<NalUnit>> accessUnits = splitAccessUnits(unitsOf(c.file));
    ASSERT_GT(accessUnits.size(), c.reorderLimit);
    EngineHarness harness;
    for (size_t k = 0; k < accessUnits.size(); ++k) {
        SCOPED_TRACE("access unit " + std::to_string(k));
        for (const NalUnit& unit : accessUnits[k])
            EXPECT_EQ(harness.feed(unit), 0);
        EXPECT_EQ(harness.complete(), k < c.reorderLimit ? 0 : 1);
    }
    EXPECT_EQ(harness.delivered.size(), accessUnits.size() - c.reorderLimit);
    for (uint32_t i = 0; i < c.reorderLimit; ++i)
        EXPECT_EQ(harness.feed(nullptr, 0), 1);
    EXPECT_EQ(harness.feed(nullptr, 0), 0);
    EXPECT_EQ(harness.feed(nullptr, 0), 0);

    const std::vector<ReferencePicture> expected =
        referenceDecode(loadFixture(std::string("streams/") + c.file));
    ASSERT_EQ(harness.delivered.size(), expected.size());
    ASSERT_EQ(harness.delivered.size(), c.pocs.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(harness.delivered[i].info.pictureOrderCount, c.pocs[i]) << "picture " << i;
        EXPECT_TRUE(packedOf(harness.delivered, i) == expected[i].planes) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, EngineReorderLimit,
                         ::testing::Values(LimitCase{"single.hevc", 0, {0, 1, 2, 3}},
                                           LimitCase{"bframes1.hevc", 1, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           // IDR pictures every 4 pictures restart the count.
                                           LimitCase{"bframes2.hevc", 2, {0, 1, 2, 3, 0, 1, 2, 3}},
                                           LimitCase{"temporal.hevc", 2, {0, 1, 2, 3, 4, 5, 6, 7}}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// An empty unit hands out the earliest waiting picture before the limit
// would; decoding goes on from the same references.
TEST(EngineEmptyUnit, HandsOutEarlyAndDecodingContinues) {
    const std::vector<std::vector<NalUnit>> accessUnits =
        splitAccessUnits(unitsOf("bframes2.hevc"));
    const std::vector<ReferencePicture> expected =
        referenceDecode(loadFixture("streams/bframes2.hevc"));
    EngineHarness harness;
    ASSERT_TRUE(harness.feedAll(accessUnits[0]));
    ASSERT_TRUE(harness.feedAll(accessUnits[1]));
    ASSERT_TRUE(harness.delivered.empty());
    EXPECT_EQ(harness.feed(nullptr, 0), 1);
    ASSERT_EQ(harness.delivered.size(), 1u);
    EXPECT_EQ(harness.delivered[0].info.pictureOrderCount, 0);

    for (size_t k = 2; k < accessUnits.size(); ++k)
        ASSERT_TRUE(harness.feedAll(accessUnits[k]));
    while (harness.feed(nullptr, 0) == 1) {
    }
    ASSERT_EQ(harness.delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(packedOf(harness.delivered, i) == expected[i].planes) << "picture " << i;
}

TEST(EngineEmptyUnit, WithoutReorderingHandsOutNothing) {
    EngineHarness harness;
    const std::vector<std::vector<NalUnit>> accessUnits = splitAccessUnits(unitsOf("single.hevc"));
    for (const std::vector<NalUnit>& accessUnit : accessUnits) {
        ASSERT_TRUE(harness.feedAll(accessUnit));
        EXPECT_EQ(harness.feed(nullptr, 0), 0);
    }
    EXPECT_EQ(harness.delivered.size(), accessUnits.size());
}

// Two coded video sequences back to back: the second one's pictures never
// overtake the first one's, which leave one per completed picture.
struct SequenceCase {
    const char* name;
    int separator; // NAL unit type put between the two, or -1 for none
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class EngineOutputSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(EngineOutputSequence, OldSequenceDrainsFirst) {
    const std::vector<NalUnit> part = unitsOf("bframes1.hevc");
    std::vector<NalUnit> units = part;
    if (GetParam().separator >= 0)
        units.push_back(NalUnit{{static_cast<uint8_t>(GetParam().separator << 1), 1}});
    units.insert(units.end(), part.begin(), part.end());
    const std::vector<ReferencePicture> expected = referenceDecode(joinAnnexB(units));
    ASSERT_EQ(expected.size(), 16u);

    EngineHarness harness;
    const std::vector<std::vector<NalUnit>> accessUnits = splitAccessUnits(units);
    for (size_t k = 0; k < accessUnits.size(); ++k) {
        const size_t before = harness.delivered.size();
        for (const NalUnit& unit : accessUnits[k])
            ASSERT_GE(harness.feed(unit), 0);
        ASSERT_GE(harness.complete(), 0);
        // Limit 1 in both parts: only the very first access unit hands out
        // nothing (the end of sequence unit completes the picture it
        // follows); at the second part's first picture the first part's
        // last picture leaves.
        EXPECT_EQ(harness.delivered.size() - before, k == 0 ? 0u : 1u) << "access unit " << k;
    }
    EXPECT_EQ(harness.feed(nullptr, 0), 1);
    ASSERT_EQ(harness.delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(harness.delivered[i].info.pictureOrderCount, static_cast<int32_t>(i % 8));
        EXPECT_TRUE(packedOf(harness.delivered, i) == expected[i].planes) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Separators, EngineOutputSequence,
                         ::testing::Values(SequenceCase{"IdrOnly", -1},
                                           SequenceCase{"EndOfSequence", 36},
                                           SequenceCase{"EndOfBitstream", 37}),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             return std::string(info.param.name);
                         });

// After an end of sequence a CRA picture starts from POC MSB 0 and its RASL
// pictures are not decoded. Its POCs may be lower than those of pictures
// still waiting from before: the new output sequence keeps them from
// overtaking, and the waiting ones still leave. (libavcodec's own output discards them: it treats a CRA after an
// end of sequence as if no_output_of_prior_pics_flag were set. So the
// oracle is the two parts decoded on their own.)
TEST(EngineOutputSequenceAfterEnd, CraPicturesDoNotOvertake) {
    // The same parameter sets in both parts: a change of SPS would make
    // libavcodec start afresh by itself.
    const std::vector<NalUnit> first = unitsOf("opengop.hevc");
    std::vector<NalUnit> second;
    bool fromCra = false;
    for (const NalUnit& unit : first) {
        fromCra |= unit.type() == 21;
        if (fromCra || (unit.type() >= 32 && unit.type() <= 34))
            second.push_back(unit);
    }
    ASSERT_TRUE(fromCra);
    const NalUnit endOfSequence{{36 << 1, 1}};
    std::vector<NalUnit> units = first;
    units.push_back(endOfSequence);
    units.insert(units.end(), second.begin(), second.end());

    std::vector<ReferencePicture> expected = referenceDecode(joinAnnexB(first));
    const std::vector<ReferencePicture> tail = referenceDecode(joinAnnexB(second));
    expected.insert(expected.end(), tail.begin(), tail.end());
    ASSERT_EQ(expected.size(), 12u);

    // The end of sequence unit in the input of the last picture before it,
    // or in an input of its own.
    for (bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "alone" : "with the last picture");
        EngineHarness harness;
        if (alone) {
            ASSERT_TRUE(harness.feedByAccessUnit(first));
            ASSERT_TRUE(harness.feedAll({endOfSequence}));
            ASSERT_TRUE(harness.feedByAccessUnit(second));
        } else {
            ASSERT_TRUE(harness.feedByAccessUnit(units));
        }
        while (harness.feed(nullptr, 0) == 1) {
        }
        ASSERT_EQ(harness.delivered.size(), expected.size());
        const int32_t pocs[12] = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7};
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(harness.delivered[i].info.pictureOrderCount, pocs[i]) << "picture " << i;
            EXPECT_TRUE(packedOf(harness.delivered, i) == expected[i].planes) << "picture " << i;
        }
    }
}

} // namespace
} // namespace oskelt_test
