// Units the engine takes without decoding anything, malformed input, errors
// inside libavcodec, and the engine's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine_harness.h"

namespace oskelt_test {
namespace {

std::vector<NalUnit> unitsOf(const char* file) {
    return splitAnnexB(loadFixture(std::string("streams/") + file));
}

void expectSamePictures(const std::vector<DeliveredPicture>& got,
                        const std::vector<ReferencePicture>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(got[i].picture.planes == expected[i].planes) << "picture " << i;
}

TEST(EngineUnits, NegativeLengthFailsAtOnceWithoutMessage) {
    EngineHarness harness;
    const uint8_t bytes[4] = {0x40, 0x01, 0x0c, 0x01};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(decodeUnit(harness.engine(), bytes, -1), -1);
    EXPECT_EQ(decodeUnitReportingErrors(harness.engine(), bytes, -5, true), -1);
    EXPECT_EQ(decodeUnitReportingErrors(harness.engine(), nullptr, INT32_MIN, false), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Units of other layers, reserved and unspecified types, and units that
// don't even hold a header are accepted and change nothing.
TEST(EngineUnits, IgnoredUnitsChangeNothing) {
    const std::vector<NalUnit> original = unitsOf("bframes1.hevc");
    std::vector<NalUnit> units;
    for (const NalUnit& unit : original) {
        units.push_back(unit);
        if (!unit.isVcl())
            continue;
        NalUnit otherLayer = unit; // the same slice, in layer 1
        otherLayer.bytes[1] |= 1 << 3;
        units.push_back(otherLayer);
        units.push_back(NalUnit{{47 << 1, 1, 0x80}}); // reserved non-VCL
        units.push_back(NalUnit{{62 << 1, 1, 0x12}}); // unspecified
        units.push_back(NalUnit{{24 << 1, 1, 0x80}}); // reserved VCL
        units.push_back(NalUnit{{40 << 1, 1, 0x05}}); // suffix SEI
        units.push_back(NalUnit{{0x26}});             // one byte
    }
    EngineHarness harness;
    for (const NalUnit& unit : units) {
        const bool added =
            unit.layerId() != 0 || unit.bytes.size() < 3 || unit.type() >= 40 || unit.type() == 24;
        const int32_t result = harness.feed(unit);
        if (added) {
            EXPECT_EQ(result, 0) << "NAL unit type " << unit.type();
        }
        ASSERT_GE(result, 0);
    }
    ASSERT_GE(harness.complete(), 0);
    while (harness.feed(nullptr, 0) == 1) {
    }
    expectSamePictures(harness.delivered, referenceDecode(joinAnnexB(original)));
}

// A start code inside a unit ends it there: what follows is not decoded.
TEST(EngineUnits, UnitEndsAtAnEmbeddedStartCode) {
    const std::vector<NalUnit> original = unitsOf("single.hevc");
    EngineHarness harness;
    for (NalUnit unit : original) {
        if (unit.isVcl()) {
            // A slice start code and header that would start a new picture.
            unit.bytes.insert(unit.bytes.end(), {0, 0, 1, 0x02, 0x01, 0xd0, 0x00, 0x00, 0x07});
        }
        ASSERT_GE(harness.feed(unit), 0);
    }
    ASSERT_GE(harness.complete(), 0);
    expectSamePictures(harness.delivered, referenceDecode(joinAnnexB(original)));
}

TEST(EngineUnits, SliceWithoutParameterSetsFails) {
    EngineHarness harness;
    ::testing::internal::CaptureStderr();
    for (const NalUnit& unit : unitsOf("single.hevc")) {
        if (unit.isVcl()) {
            EXPECT_EQ(harness.feed(unit, EngineSwitches{true, false}), -1);
        }
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Error while decoding frame \n"), std::string::npos);
    EXPECT_TRUE(harness.delivered.empty());
}

// libavcodec's own failure: a slice segment whose address lies outside the
// picture. The call that completes its picture fails; the engine goes on
// with later input.
TEST(EngineUnits, EngineErrorReportedByTheCompletingCall) {
    std::vector<std::vector<NalUnit>> accessUnits = splitAccessUnits(unitsOf("slices.hevc"));
    ASSERT_EQ(accessUnits.size(), 3u);
    std::vector<NalUnit>& second = accessUnits[1];
    ASSERT_EQ(second.size(), 3u);
    // A trailing picture's second segment: first_slice_segment_in_pic_flag
    // 0, PPS id 0 (one bit, 1), then the 6-bit address of one of 8x6 CTBs.
    std::vector<uint8_t>& slice = second[1].bytes;
    ASSERT_EQ(slice.at(2) & 0xc0, 0x40);
    slice[2] |= 0x3f; // address 63

    for (bool switched : {false, true}) {
        SCOPED_TRACE(switched ? "decodeUnitReportingErrors" : "decodeUnit");
        const EngineSwitches switches{switched, false};
        EngineHarness harness;
        ASSERT_TRUE(harness.feedAll(accessUnits[0], switches));
        ASSERT_EQ(harness.delivered.size(), 1u);
        for (const NalUnit& unit : second)
            EXPECT_EQ(harness.feed(unit, switches), 0);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(harness.complete(switches), -1);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("Error while decoding frame \n") != std::string::npos, switched)
            << errors;
        // Later input is decoded again (its reference is damaged, so its
        // samples aren't checked).
        for (const NalUnit& unit : accessUnits[2])
            harness.feed(unit, switches);
        EXPECT_EQ(harness.complete(switches), 1);
        EXPECT_EQ(harness.delivered.size(), 2u);
    }
}

// Truncated headers and random payloads behind every NAL unit type: the
// header readers stay inside the unit and the engine answers each call.
TEST(EngineUnits, DamagedUnitsAreAnsweredNotCrashedOn) {
    const std::vector<NalUnit> units = unitsOf("single.hevc");
    EngineHarness harness;
    for (const NalUnit& unit : units) {
        if (unit.isVcl())
            break;
        ASSERT_EQ(harness.feed(unit), 0);
    }
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    int answered = 0;
    for (const NalUnit& unit : units) {
        for (size_t length = 1; length <= std::min<size_t>(unit.bytes.size(), 48); ++length) {
            const int32_t result = harness.feed(unit.bytes.data(), static_cast<int32_t>(length));
            EXPECT_TRUE(result >= -1 && result <= 1);
            ++answered;
        }
    }
    for (int type = 0; type < 64; ++type) {
        for (int trial = 0; trial < 8; ++trial) {
            std::vector<uint8_t> bytes = {static_cast<uint8_t>(type << 1), 1};
            const int length = next() % 40;
            for (int i = 0; i < length; ++i)
                bytes.push_back(next());
            const int32_t result = harness.feed(bytes.data(), static_cast<int32_t>(bytes.size()));
            EXPECT_TRUE(result >= -1 && result <= 1) << "type " << type;
            ++answered;
        }
    }
    const int32_t last = harness.complete();
    EXPECT_TRUE(last >= -1 && last <= 1);
    EXPECT_GT(answered, 64 * 8);
}

// Pictures still waiting, a picture handed out and gathered units are all
// released by destroyEngine (the sanitizer build checks for leaks).
TEST(EngineLifetime, DestroyWithPicturesInside) {
    const std::vector<std::vector<NalUnit>> accessUnits =
        splitAccessUnits(unitsOf("bframes2.hevc"));
    HevcEngine* engine = createEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(engine) % 32, 0u);
    for (size_t k = 0; k < 3; ++k) {
        for (const NalUnit& unit : accessUnits[k])
            ASSERT_EQ(
                decodeUnit(engine, unit.bytes.data(), static_cast<int32_t>(unit.bytes.size())), 0);
        // Two pictures are held back, then one comes out and stays handed out.
        ASSERT_EQ(completePicture(engine), k < 2 ? 0 : 1);
    }
    for (const NalUnit& unit : accessUnits[3])
        ASSERT_EQ(decodeUnit(engine, unit.bytes.data(), static_cast<int32_t>(unit.bytes.size())),
                  0);
    destroyEngine(engine);
    destroyEngine(nullptr);
}

TEST(EngineLifetime, NoPictureBeforeTheFirst) {
    EngineHarness harness;
    PictureInfo info{};
    info.width = 77;
    readPictureInfo(harness.engine(), &info);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    uint8_t plane[16] = {};
    PlaneCopyRequest request{plane, plane, plane, PictureInfo{}};
    EXPECT_EQ(copyPicture(harness.engine(), &request), 0);
    EXPECT_EQ(harness.complete(), 0);
    EXPECT_EQ(harness.feed(nullptr, 0), 0);
}

// Engines share nothing: two decoding different streams interleaved give
// each stream's own pictures.
TEST(EngineLifetime, EnginesAreIndependent) {
    const std::vector<std::vector<NalUnit>> a = splitAccessUnits(unitsOf("single.hevc"));
    const std::vector<std::vector<NalUnit>> b = splitAccessUnits(unitsOf("odd.hevc"));
    EngineHarness first;
    EngineHarness second;
    for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
        if (k < a.size()) {
            ASSERT_TRUE(first.feedAll(a[k]));
        }
        if (k < b.size()) {
            ASSERT_TRUE(second.feedAll(b[k]));
        }
    }
    expectSamePictures(first.delivered, referenceDecode(loadFixture("streams/single.hevc")));
    expectSamePictures(second.delivered, referenceDecode(loadFixture("streams/odd.hevc")));
}

} // namespace
} // namespace oskelt_test
