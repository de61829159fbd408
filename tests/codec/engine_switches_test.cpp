// The decoder object's engine calls and the loop-filter bypass.
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"

namespace oskelt_test {
namespace {

std::vector<uint8_t> streamOf(const char* file) {
    return loadFixture(std::string("streams/") + file);
}

// The decoder object's calls without the bypass decode every plane as a
// plain decode does.
class EngineReportingCalls : public ::testing::TestWithParam<const char*> {};

// The first switch picks the error-reporting call, the second the loop-filter bypass, which stays
// off throughout here.
TEST_P(EngineReportingCalls, DecodeAsInNormalDecoding) {
    const std::vector<uint8_t> stream = streamOf(GetParam());
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    EngineHarness harness;
    ASSERT_TRUE(harness.feedByAccessUnit(splitAnnexB(stream), EngineSwitches{true, false}));
    // An empty feed returns 1 for each picture still held back, so this drains the pictures that
    // reordering delays. Without it the counts below could differ.
    while (harness.feed(nullptr, 0, EngineSwitches{true, false}) == 1) {
    }
    ASSERT_EQ(harness.delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(harness.delivered[i].picture.planes == expected[i].planes) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Streams, EngineReportingCalls,
                         ::testing::Values("single.hevc", "bframes2.hevc", "odd.hevc"));

class EngineLoopFilterBypass : public ::testing::TestWithParam<const char*> {};

// Compares the engine with a reference decode that has the in-loop filters off.
TEST_P(EngineLoopFilterBypass, MatchesUnfilteredReferenceAndDiffersFromFiltered) {
    const std::vector<uint8_t> stream = streamOf(GetParam());
    const std::vector<ReferencePicture> filtered = referenceDecode(stream);
    const std::vector<ReferencePicture> unfiltered =
        referenceDecode(stream, ReferenceOptions{true});
    ASSERT_EQ(filtered.size(), unfiltered.size());
    // One differing picture is enough. If filtering changed nothing, both references would be
    // equal and the test would pass even with a bypass that did nothing.
    bool filtersChangeSamples = false;
    for (size_t i = 0; i < filtered.size(); ++i)
        filtersChangeSamples |= filtered[i].planes != unfiltered[i].planes;
    ASSERT_TRUE(filtersChangeSamples) << "the stream doesn't exercise the in-loop filters";

    // Set with the first unit only: it stays on for every later unit.
    const std::vector<NalUnit> units = splitAnnexB(stream);
    EngineHarness harness;
    for (size_t i = 0; i < units.size(); ++i)
        ASSERT_GE(harness.feed(units[i], EngineSwitches{true, i == 0}), 0);
    // Units are fed one by one, so the last picture has no following unit to complete it and must
    // be completed explicitly before draining.
    ASSERT_GE(harness.complete(EngineSwitches{true, false}), 0);
    while (harness.feed(nullptr, 0, EngineSwitches{true, false}) == 1) {
    }
    ASSERT_EQ(harness.delivered.size(), unfiltered.size());
    for (size_t i = 0; i < unfiltered.size(); ++i)
        EXPECT_TRUE(harness.delivered[i].picture.planes == unfiltered[i].planes) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Streams, EngineLoopFilterBypass,
                         ::testing::Values("single.hevc", "bframes2.hevc", "slices.hevc",
                                           "intra1080.hevc"));

// Pictures completed before the switch is first seen are filtered; from
// then on none is.
TEST(EngineLoopFilterBypassScope, StartsWithTheFirstPictureAfterTheSwitch) {
    const std::vector<uint8_t> stream = streamOf("single.hevc");
    const std::vector<ReferencePicture> filtered = referenceDecode(stream);
    const std::vector<std::vector<NalUnit>> accessUnits = splitAccessUnits(splitAnnexB(stream));
    ASSERT_EQ(accessUnits.size(), 4u);
    EngineHarness harness;
    // Only the third access unit carries the switch. The fourth is fed with it off again, so its
    // unfiltered result shows that the bypass persists.
    for (size_t k = 0; k < accessUnits.size(); ++k)
        ASSERT_TRUE(harness.feedAll(accessUnits[k], EngineSwitches{true, k == 2}));
    ASSERT_EQ(harness.delivered.size(), 4u);
    EXPECT_TRUE(harness.delivered[0].picture.planes == filtered[0].planes);
    EXPECT_TRUE(harness.delivered[1].picture.planes == filtered[1].planes);
    // These are only checked to differ from the filtered decode. A fully unfiltered reference is
    // no match to expect, because pictures 0 and 1 were filtered here and later pictures may
    // predict from them.
    EXPECT_FALSE(harness.delivered[2].picture.planes == filtered[2].planes);
    EXPECT_FALSE(harness.delivered[3].picture.planes == filtered[3].planes);
}

} // namespace
} // namespace oskelt_test
