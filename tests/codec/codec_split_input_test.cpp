// Pictures of several slice segments, and input cut anywhere between NAL
// units: whatever the cut, every picture comes out whole and equal to plain
// libavcodec's decode of the whole stream; input of whole pictures keeps
// its timing (each picture out of the call that holds it).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "codec_objects.h"

namespace oskelt_test {
namespace {

enum class Cut {
    kWholeStream,               // one call
    kAccessUnits,               // one access unit per call
    kNalUnits,                  // one NAL unit per call
    kParameterSetsThenNalUnits, // the leading units together, then one per call
};

struct CutCase {
    const char* stream;
    Cut cut;
    bool announceCuts; // CTRL_INPUT_CUTS 1 before the first call
    bool reorders;     // reorder limit above 0
};

const char* cutName(Cut cut) {
    switch (cut) {
    case Cut::kWholeStream:
        return "WholeStream";
    case Cut::kAccessUnits:
        return "AccessUnits";
    case Cut::kNalUnits:
        return "NalUnits";
    case Cut::kParameterSetsThenNalUnits:
        return "ParameterSetsThenNalUnits";
    }
    return "?";
}

std::string caseName(const CutCase& c) {
    std::string file = c.stream;
    file = file.substr(0, file.find('.'));
    return file + "_" + cutName(c.cut) + (c.announceCuts ? "_Announced" : "");
}

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << caseName(c);
}

const CutCase kCases[] = {
    {"slices.hevc", Cut::kWholeStream, false, false},
    {"slices.hevc", Cut::kAccessUnits, false, false},
    {"slices.hevc", Cut::kNalUnits, false, false},
    {"slices.hevc", Cut::kParameterSetsThenNalUnits, true, false},
    {"slices_still.hevc", Cut::kWholeStream, false, false},
    {"slices_still.hevc", Cut::kAccessUnits, false, false},
    {"slices_still.hevc", Cut::kNalUnits, false, false},
    {"slices_still.hevc", Cut::kParameterSetsThenNalUnits, true, false},
    {"single.hevc", Cut::kNalUnits, false, false},
    {"bframes1.hevc", Cut::kNalUnits, false, true},
    {"bframes1.hevc", Cut::kParameterSetsThenNalUnits, true, true},
};

std::vector<Bytes> cutInputs(const Bytes& stream, Cut cut) {
    const std::vector<NalUnit> units = splitAnnexB(stream);
    std::vector<Bytes> inputs;
    switch (cut) {
    case Cut::kWholeStream:
        inputs.push_back(stream);
        break;
    case Cut::kAccessUnits:
        inputs = accessUnitInputs(stream);
        break;
    case Cut::kNalUnits:
        for (const NalUnit& unit : units)
            inputs.push_back(joinAnnexB({unit}));
        break;
    case Cut::kParameterSetsThenNalUnits: {
        size_t first = 0;
        while (first < units.size() && !units[first].isVcl())
            ++first;
        inputs.push_back(joinAnnexB(std::vector<NalUnit>(units.begin(), units.begin() + first)));
        for (size_t i = first; i < units.size(); ++i)
            inputs.push_back(joinAnnexB({units[i]}));
        break;
    }
    }
    return inputs;
}

class CutInput : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutInput, EveryPictureWholeInTheReferenceOrder) {
    const CutCase& c = GetParam();
    const Bytes stream = loadFixture(std::string("streams/") + c.stream);
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<Bytes> inputs = cutInputs(stream, c.cut);
    ASSERT_FALSE(expected.empty());
    const bool cutsInsidePictures =
        c.cut == Cut::kNalUnits || c.cut == Cut::kParameterSetsThenNalUnits;
    for (const bool synchronous : {false, true}) {
        AnyDecoder decoder(synchronous);
        SCOPED_TRACE(decoder.name());
        if (c.announceCuts) {
            ASSERT_EQ(decoder.control(CTRL_INPUT_CUTS, 1), 1);
        }
        size_t deliveredByInput = 0;
        for (size_t k = 0; k < inputs.size(); ++k) {
            ASSERT_EQ(decoder.decode(inputs[k]), 1) << "call " << k;
            deliveredByInput += decoder.deliveredByLastCall;
            // A call finishes at most one picture, except a whole stream.
            if (c.cut != Cut::kWholeStream) {
                EXPECT_LE(decoder.deliveredByLastCall, 1u) << "call " << k;
            }
            // Whole pictures per call: each comes out of its own call.
            if (c.cut == Cut::kAccessUnits && !c.reorders) {
                EXPECT_EQ(decoder.deliveredByLastCall, 1u) << "call " << k;
            }
        }
        if (c.cut == Cut::kWholeStream && !c.reorders) {
            EXPECT_EQ(deliveredByInput, synchronous ? 1u : expected.size());
        }
        // Cut inside access units, the last picture waits for the end of the
        // input to be said: an empty unit.
        if (cutsInsidePictures && !c.reorders) {
            EXPECT_EQ(deliveredByInput, expected.size() - 1);
        }
        for (size_t j = 0; j <= expected.size(); ++j) {
            ASSERT_EQ(decoder.decode(drainInput()), 1);
            if (decoder.deliveredByLastCall == 0)
                break;
        }
        if (synchronous && c.cut == Cut::kWholeStream) {
            ASSERT_EQ(decoder.pictures.size(), 1u);
            EXPECT_TRUE(decoder.pictures[0].planes == expected.back().planes);
            continue;
        }
        ASSERT_EQ(decoder.pictures.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(decoder.pictures[i].planes == expected[i].planes) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, CutInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return caseName(info.param);
                         });

// The parameter sets in one call (nothing to tell the host apart from one
// feeding access units), then the slice segments of a picture one per call:
// the first segment's call ends that picture, so the next segment can't
// join it and is refused; from then on pictures are gathered across calls.
TEST(CutInsideAPictureUnannounced, ContinuationIsRefusedThenPicturesAreGathered) {
    const std::vector<Bytes> inputs =
        cutInputs(loadFixture("streams/slices.hevc"), Cut::kParameterSetsThenNalUnits);
    ASSERT_EQ(inputs.size(), 1u + 3 * 3); // 3 pictures of 3 segments
    for (const bool synchronous : {false, true}) {
        AnyDecoder decoder(synchronous);
        SCOPED_TRACE(decoder.name());
        ASSERT_EQ(decoder.decode(inputs[0]), 1);
        ASSERT_EQ(decoder.decode(inputs[1]), 1);
        EXPECT_EQ(decoder.deliveredByLastCall, 1u);
        EXPECT_EQ(decoder.decode(inputs[2]), 0);
        EXPECT_EQ(decoder.decode(inputs[3]), 0);
        EXPECT_EQ(decoder.deliveredByLastCall, 0u);
        for (size_t k = 4; k < inputs.size(); ++k) {
            ASSERT_EQ(decoder.decode(inputs[k]), 1) << "call " << k;
            // Picture 1 comes out with picture 2's first segment.
            EXPECT_EQ(decoder.deliveredByLastCall, k == 7 ? 1u : 0u) << "call " << k;
        }
        ASSERT_EQ(decoder.decode(drainInput()), 1);
        EXPECT_EQ(decoder.deliveredByLastCall, 1u);
    }
}

// CTRL_INPUT_CUTS 0 ends the picture at the end of every call even where the
// input looks cut: one NAL unit per call of a one-slice stream then gives
// every picture from the call of its slice, where left to detect it would
// come one call later.
TEST(InputCutsControl, WholePicturesKeepTheirCallWhateverTheInputLooksLike) {
    const Bytes stream = loadFixture("streams/single.hevc");
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<NalUnit> units = splitAnnexB(stream);
    for (const bool synchronous : {false, true}) {
        for (const bool announceWhole : {false, true}) {
            AnyDecoder decoder(synchronous);
            SCOPED_TRACE(std::string(decoder.name()) + (announceWhole ? " whole" : " detect"));
            if (announceWhole) {
                ASSERT_EQ(decoder.control(CTRL_INPUT_CUTS, 0), 1);
            }
            size_t pictures = 0;
            for (const NalUnit& unit : units) {
                ASSERT_EQ(decoder.decode(joinAnnexB({unit})), 1);
                const bool sameCall = announceWhole && unit.isVcl();
                const bool nextCall = !announceWhole && unit.isVcl() && pictures > 0;
                EXPECT_EQ(decoder.deliveredByLastCall, sameCall || nextCall ? 1u : 0u);
                pictures += unit.isVcl() ? 1 : 0;
            }
            ASSERT_EQ(decoder.decode(drainInput()), 1);
            EXPECT_EQ(decoder.deliveredByLastCall, announceWhole ? 0u : 1u);
            ASSERT_EQ(decoder.pictures.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(decoder.pictures[i].planes == expected[i].planes) << i;
        }
    }
}

} // namespace
} // namespace oskelt_test
