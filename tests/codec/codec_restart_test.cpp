// A stream fed again from its first picture (a host rewinding, looping or
// redrawing) decodes again, whatever that picture's type: IDR, CRA (a
// stream cut at a random access point) or BLA.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec_objects.h"

namespace oskelt_test {
namespace {

constexpr int kBlaNoLeadingPictures = 18;
constexpr int kCra = 21;

struct RestartCase {
    const char* name;
    const char* stream;
    bool craAsBla; // the CRA picture's units rewritten to BLA_N_LP
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

const RestartCase kCases[] = {
    {"Idr", "single.hevc", false},
    {"Cra", "cra_start.hevc", false},
    {"Bla", "cra_start.hevc", true},
};

struct Stream {
    Bytes parameterSets;         // the units in front of the first picture
    std::vector<Bytes> pictures; // each picture's slice segments
    Bytes whole;
};

Stream loadStream(const RestartCase& c) {
    std::vector<NalUnit> units = splitAnnexB(loadFixture(std::string("streams/") + c.stream));
    if (c.craAsBla) {
        for (NalUnit& unit : units)
            if (unit.type() == kCra)
                unit.bytes[0] =
                    static_cast<uint8_t>((kBlaNoLeadingPictures << 1) | (unit.bytes[0] & 1));
    }
    Stream stream;
    stream.whole = joinAnnexB(units);
    std::vector<NalUnit> leading;
    std::vector<NalUnit> picture;
    for (const NalUnit& unit : units) {
        if (unit.isVcl() && unit.firstSliceInPicture() && !picture.empty()) {
            stream.pictures.push_back(joinAnnexB(picture));
            picture.clear();
        }
        if (unit.isVcl())
            picture.push_back(unit);
        else if (stream.pictures.empty() && picture.empty())
            leading.push_back(unit);
    }
    stream.pictures.push_back(joinAnnexB(picture));
    stream.parameterSets = joinAnnexB(leading);
    return stream;
}

class FedAgain : public ::testing::TestWithParam<RestartCase> {};

// Parameter sets, the first picture, the first picture again, then the
// rest: the repeated picture comes out as the first time and the pictures
// predicted from it after that decode right.
TEST_P(FedAgain, FirstPictureAgainDecodesAndPredictionGoesOn) {
    const Stream stream = loadStream(GetParam());
    const std::vector<ReferencePicture> expected = referenceDecode(stream.whole);
    ASSERT_EQ(expected.size(), stream.pictures.size());
    ASSERT_GE(expected.size(), 2u);
    for (const bool synchronous : {false, true}) {
        AnyDecoder decoder(synchronous);
        SCOPED_TRACE(decoder.name());
        ASSERT_EQ(decoder.decode(stream.parameterSets), 1);
        EXPECT_EQ(decoder.deliveredByLastCall, 0u);
        std::vector<const Bytes*> inputs = {&stream.pictures[0]};
        for (const Bytes& picture : stream.pictures)
            inputs.push_back(&picture);
        for (size_t k = 0; k < inputs.size(); ++k) {
            ASSERT_EQ(decoder.decode(*inputs[k]), 1) << "call " << k;
            ASSERT_EQ(decoder.deliveredByLastCall, 1u) << "call " << k;
            const ReferencePicture& want = expected[k == 0 ? 0 : k - 1];
            EXPECT_TRUE(decoder.pictures.back().planes == want.planes) << "call " << k;
        }
    }
}

// The whole stream twice, each time in one call: every picture both times.
TEST_P(FedAgain, WholeStreamTwice) {
    const Stream stream = loadStream(GetParam());
    const std::vector<ReferencePicture> expected = referenceDecode(stream.whole);
    AnyDecoder decoder(false);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(decoder.decode(stream.whole), 1) << "pass " << pass;
        ASSERT_EQ(decoder.deliveredByLastCall, expected.size()) << "pass " << pass;
    }
    for (size_t i = 0; i < decoder.pictures.size(); ++i)
        EXPECT_TRUE(decoder.pictures[i].planes == expected[i % expected.size()].planes) << i;
}

INSTANTIATE_TEST_SUITE_P(FirstPictures, FedAgain, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RestartCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace oskelt_test
