// Streams outside what the engine accepts: 4:2:0 8-bit only, no HRD
// parameters in the VPS, profile-tier-level structures of the first
// edition. The refused unit and every unit that depends on it fail.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "engine_harness.h"
#include "engine_stream_edit.h"

namespace oskelt_test {
namespace {

constexpr char kEngineError[] = "Error while decoding frame \n";

std::vector<NalUnit> unitsOf(const std::string& file) {
    return splitAnnexB(loadFixture("streams/" + file));
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Replaces the first unit of the given type.
std::vector<NalUnit> replaceFirst(std::vector<NalUnit> units, int type, const NalUnit& with) {
    for (NalUnit& unit : units) {
        if (unit.type() == type) {
            unit = with;
            return units;
        }
    }
    ADD_FAILURE() << "no unit of type " << type;
    return units;
}

const NalUnit& firstOf(const std::vector<NalUnit>& units, int type) {
    for (const NalUnit& unit : units) {
        if (unit.type() == type)
            return unit;
    }
    throw std::runtime_error("no unit of type " + std::to_string(type));
}

struct RefusedCase {
    const char* name;
    std::vector<NalUnit> (*make)();
    int refusedType;     // the unit refused first
    const char* message; // written by the engine, or nullptr
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<NalUnit> tenBit() {
    return unitsOf("10bit.hevc");
}
std::vector<NalUnit> chroma444() {
    return unitsOf("444.hevc");
}
std::vector<NalUnit> rangeExtensionProfile() {
    return unitsOf("main_intra.hevc");
}
std::vector<NalUnit> vpsHrd() {
    const std::vector<NalUnit> units = unitsOf("hrd.hevc");
    return replaceFirst(units, 32, withVpsHrdParameters(firstOf(units, 32)));
}

class EngineRefuses : public ::testing::TestWithParam<RefusedCase> {};

// Every unit from the refused one on fails, with one engine-error line per
// failure from the switched calls.
TEST_P(EngineRefuses, RefusedUnitAndItsDependants) {
    const RefusedCase& c = GetParam();
    const std::vector<NalUnit> units = c.make();
    EngineHarness harness;
    const EngineSwitches switched{true, false};
    bool refused = false;
    int failures = 0;
    ::testing::internal::CaptureStderr();
    for (const NalUnit& unit : units) {
        const int32_t result = harness.feed(unit, switched);
        if (unit.type() == c.refusedType)
            refused = true;
        const bool dependant = refused && (unit.isVcl() || unit.type() == 33 || unit.type() == 34);
        if (dependant || unit.type() == c.refusedType) {
            EXPECT_EQ(result, -1) << "NAL unit type " << unit.type();
            ++failures;
        } else {
            EXPECT_EQ(result, 0) << "NAL unit type " << unit.type();
        }
    }
    EXPECT_EQ(harness.complete(switched), 0);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(harness.delivered.empty());
    EXPECT_EQ(countOf(errors, kEngineError), static_cast<size_t>(failures));
    if (c.message != nullptr) {
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

// Without the switches the adapter itself is silent; the engine's own
// message still appears.
TEST_P(EngineRefuses, PlainCallsWriteNoAdapterMessage) {
    const RefusedCase& c = GetParam();
    EngineHarness harness;
    ::testing::internal::CaptureStderr();
    bool sawFailure = false;
    for (const NalUnit& unit : c.make())
        sawFailure |= harness.feed(unit) < 0;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sawFailure);
    EXPECT_EQ(errors.find("Error while decoding frame"), std::string::npos);
    if (c.message != nullptr) {
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EngineRefuses,
    ::testing::Values(
        RefusedCase{"TenBit", tenBit, 33, nullptr},
        RefusedCase{"Chroma444", chroma444, 33, "chroma_format_idc != 1\n"},
        RefusedCase{"RangeExtensionConstraintFlags", rangeExtensionProfile, 33, nullptr},
        RefusedCase{"VpsHrdParameters", vpsHrd, 32, "support for vps_num_hrd_parameters != 0"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(EngineRefusesMessage, HrdMessageHasNoLineEndOfItsOwn) {
    const std::vector<NalUnit> units = vpsHrd();
    EngineHarness harness;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(harness.feed(units.at(0), EngineSwitches{true, false}), -1);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(std::string("support for vps_num_hrd_parameters != 0") + kEngineError),
              std::string::npos)
        << errors;
}

TEST(EngineRefusesMessage, OtherFormatsThan444GetNoChromaMessage) {
    EngineHarness harness;
    ::testing::internal::CaptureStderr();
    for (const NalUnit& unit : tenBit())
        harness.feed(unit);
    for (const NalUnit& unit : rangeExtensionProfile())
        harness.feed(unit);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("chroma_format_idc"),
              std::string::npos);
}

// Any one of the 44 reserved bits of the general profile refuses the SPS.
class EngineReservedProfileBit : public ::testing::TestWithParam<int> {};

TEST_P(EngineReservedProfileBit, GeneralPart) {
    std::vector<NalUnit> units = unitsOf("single.hevc");
    units = replaceFirst(units, 33, withGeneralReservedBit(firstOf(units, 33), GetParam()));
    EngineHarness harness;
    for (const NalUnit& unit : units) {
        const int32_t result = harness.feed(unit);
        EXPECT_EQ(result, unit.type() == 32 || unit.type() == 39 ? 0 : -1)
            << "NAL unit type " << unit.type();
    }
    EXPECT_TRUE(harness.delivered.empty());
}

INSTANTIATE_TEST_SUITE_P(Bits, EngineReservedProfileBit, ::testing::Values(0, 1, 21, 42, 43));

// A sub-layer's profile is checked too; the same profile with its reserved
// bits clear decodes.
TEST(EngineSubLayerProfile, ReservedBitRefusedClearDecodes) {
    const std::vector<NalUnit> original = unitsOf("temporal.hevc");
    const NalUnit& sps = firstOf(original, 33);
    const std::vector<NalUnit> clear = replaceFirst(original, 33, withSubLayerProfile(sps, -1));
    const std::vector<ReferencePicture> expected = referenceDecode(joinAnnexB(clear));
    ASSERT_EQ(expected.size(), 8u);
    {
        EngineHarness harness;
        ASSERT_TRUE(harness.feedByAccessUnit(clear));
        while (harness.feed(nullptr, 0) == 1) {
        }
        ASSERT_EQ(harness.delivered.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(harness.delivered[i].picture.planes == expected[i].planes);
    }
    for (int bit : {0, 30, 43}) {
        const std::vector<NalUnit> marked =
            replaceFirst(original, 33, withSubLayerProfile(sps, bit));
        EngineHarness harness;
        EXPECT_EQ(harness.feed(firstOf(marked, 33)), -1) << "bit " << bit;
    }
}

// A refusal holds for the parameter sets refused, not for the engine: a
// stream that follows with acceptable parameter sets decodes.
TEST(EngineRefusal, LaterAcceptableStreamDecodes) {
    EngineHarness harness;
    for (const NalUnit& unit : tenBit())
        harness.feed(unit);
    ASSERT_TRUE(harness.delivered.empty());
    ASSERT_TRUE(harness.feedByAccessUnit(unitsOf("single.hevc")));
    const std::vector<ReferencePicture> expected =
        referenceDecode(loadFixture("streams/single.hevc"));
    ASSERT_EQ(harness.delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(harness.delivered[i].picture.planes == expected[i].planes);
}

} // namespace
} // namespace oskelt_test
