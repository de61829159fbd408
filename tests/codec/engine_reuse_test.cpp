// Engines made one after another share decoding contexts: a context an
// engine leaves behind serves the next one, which must decode every stream
// as it would with a new context. Pictures are checked against plain
// libavcodec; what a damaged stream gets is checked against the same
// stream through an engine whose context is new (the pool emptied first).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "codec/BufferPool.h"
#include "codec/IdleContexts.h"
#include "engine_harness.h"

namespace oskelt_test {
namespace {

std::vector<NalUnit> unitsOf(const std::string& file) {
    return splitAnnexB(loadFixture("streams/" + file));
}

void decodeAndDestroy(const std::string& file) {
    EngineHarness harness;
    ASSERT_TRUE(harness.feedByAccessUnit(unitsOf(file)));
    ASSERT_FALSE(harness.delivered.empty());
}

// Every picture of the stream, those that reordering holds back included.
std::vector<DeliveredPicture> decodeDrained(const std::vector<uint8_t>& stream) {
    EngineHarness harness;
    EXPECT_TRUE(harness.feedByAccessUnit(splitAnnexB(stream)));
    while (harness.feed(nullptr, 0) == 1) {
    }
    return std::move(harness.delivered);
}

struct StreamPair {
    const char* first;
    const char* second;
};

void PrintTo(const StreamPair& p, std::ostream* os) {
    *os << p.first << " then " << p.second;
}

class EngineReuse : public ::testing::TestWithParam<StreamPair> {};

// The second stream's pictures, decoded after the first stream's engine
// left its context, are libavcodec's own decode of it: other picture sizes,
// a stream that starts at a CRA picture, slices, wavefront rows, pictures
// out of order.
TEST_P(EngineReuse, SecondStreamMatchesTheReference) {
    drainIdleContexts();
    decodeAndDestroy(GetParam().first);
    ASSERT_EQ(idleContextCount(), 1u);
    const std::vector<uint8_t> second = loadFixture(std::string("streams/") + GetParam().second);
    const std::vector<ReferencePicture> expected = referenceDecode(second);
    const std::vector<DeliveredPicture> delivered = decodeDrained(second);
    ASSERT_EQ(delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(delivered[i].picture.planes == expected[i].planes) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Streams, EngineReuse,
                         ::testing::Values(StreamPair{"single.hevc", "single.hevc"},
                                           StreamPair{"single.hevc", "lowdelay640.hevc"},
                                           StreamPair{"lowdelay640.hevc", "single.hevc"},
                                           StreamPair{"intra1080.hevc", "wpp.hevc"},
                                           StreamPair{"wpp.hevc", "slices.hevc"},
                                           StreamPair{"single.hevc", "cra_start.hevc"},
                                           StreamPair{"cra_start.hevc", "single.hevc"},
                                           StreamPair{"closed_gop.hevc", "closed_gop.hevc"}));

// The loop-filter bypass belongs to the engine that set it, not to the
// context it leaves.
TEST(EngineReuseSwitches, LoopFilterBypassEndsWithItsEngine) {
    drainIdleContexts();
    {
        EngineHarness bypassing;
        ASSERT_TRUE(bypassing.feedByAccessUnit(unitsOf("lowdelay640.hevc"), {true, true}));
    }
    ASSERT_EQ(idleContextCount(), 1u);
    const std::vector<uint8_t> stream = loadFixture("streams/lowdelay640.hevc");
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<DeliveredPicture> delivered = decodeDrained(stream);
    ASSERT_EQ(delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(delivered[i].picture.planes == expected[i].planes) << "picture " << i;
}

// Every call's result for the stream fed unit by unit, completePicture
// after each access unit.
std::vector<int32_t> resultsOf(const std::vector<NalUnit>& units) {
    EngineHarness harness;
    std::vector<int32_t> results;
    for (const std::vector<NalUnit>& group : splitAccessUnits(units)) {
        for (const NalUnit& unit : group)
            results.push_back(harness.feed(unit));
        results.push_back(harness.complete());
    }
    results.push_back(int32_t(harness.delivered.size()));
    return results;
}

std::vector<NalUnit> without(std::vector<NalUnit> units, int type) {
    std::vector<NalUnit> kept;
    for (NalUnit& unit : units) {
        if (unit.type() != type)
            kept.push_back(std::move(unit));
    }
    return kept;
}

// The stream with the first unit of type `later` moved behind the first of
// type `earlier`.
std::vector<NalUnit> movedBehind(std::vector<NalUnit> units, int later, int earlier) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].type() != later)
            continue;
        NalUnit moved = units[i];
        units.erase(units.begin() + long(i));
        for (size_t j = 0; j < units.size(); ++j) {
            if (units[j].type() == earlier) {
                units.insert(units.begin() + long(j) + 1, moved);
                return units;
            }
        }
    }
    ADD_FAILURE() << "no unit of type " << later << " or " << earlier;
    return units;
}

struct DamagedCase {
    const char* name;
    std::vector<NalUnit> (*make)();
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class EngineReuseDamaged : public ::testing::TestWithParam<DamagedCase> {};

// A stream that lacks a parameter set the stream before it had (with the
// same id) fails as it does in a new context: the sets an earlier stream
// left in the context are never found.
TEST_P(EngineReuseDamaged, FailsAsInANewContext) {
    const std::vector<NalUnit> damaged = GetParam().make();
    drainIdleContexts();
    const std::vector<int32_t> inNewContext = resultsOf(damaged);
    drainIdleContexts();
    decodeAndDestroy("lowdelay640.hevc");
    ASSERT_EQ(idleContextCount(), 1u);
    EXPECT_EQ(resultsOf(damaged), inNewContext);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EngineReuseDamaged,
    ::testing::Values(
        DamagedCase{"without_vps", [] { return without(unitsOf("lowdelay640.hevc"), 32); }},
        DamagedCase{"without_sps", [] { return without(unitsOf("lowdelay640.hevc"), 33); }},
        DamagedCase{"without_pps", [] { return without(unitsOf("lowdelay640.hevc"), 34); }},
        DamagedCase{"vps_behind_sps",
                    [] { return movedBehind(unitsOf("lowdelay640.hevc"), 32, 33); }},
        DamagedCase{"sps_behind_pps",
                    [] { return movedBehind(unitsOf("lowdelay640.hevc"), 33, 34); }}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A context waits without pictures: the ones it decoded (and still held as
// references) went back to the buffer pool when its engine went.
TEST(EngineReuseIdle, HoldsNoPictures) {
    drainIdleContexts();
    decodeAndDestroy("lowdelay640.hevc");
    ASSERT_EQ(idleContextCount(), 1u);
    const PoolContents waiting = poolContents();
    drainIdleContexts();
    EXPECT_EQ(poolContents().buffers, waiting.buffers);
    EXPECT_EQ(poolContents().bytes, waiting.bytes);
}

// Contexts with threads of their own aren't kept: their threads would
// outlive the engine.
TEST(EngineReuseThreads, ThreadedContextsAreFreed) {
    drainIdleContexts();
    HevcEngine* engine = createEngine(4);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engineThreads(engine), 4);
    destroyEngine(engine);
    EXPECT_EQ(idleContextCount(), 0u);
}

// The pool holds a bounded number of contexts however many engines go.
TEST(EngineReuseBound, AtMostTheLimitWait) {
    drainIdleContexts();
    std::vector<HevcEngine*> engines;
    for (size_t i = 0; i < kMaxIdleContexts + 2; ++i)
        engines.push_back(createEngine());
    for (HevcEngine* engine : engines)
        destroyEngine(engine);
    EXPECT_EQ(idleContextCount(), kMaxIdleContexts);
    drainIdleContexts();
    EXPECT_EQ(idleContextCount(), 0u);
}

} // namespace
} // namespace oskelt_test
