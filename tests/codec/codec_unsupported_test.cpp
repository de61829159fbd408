// CTRL_GET_UNSUPPORTED: after a refused decode() call, both decoder objects
// tell a stream they don't decode (its profile, bit depth or chroma format)
// from malformed or damaged data.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec_objects.h"
#include "support/AnnexB.h"
#include "support/ImageFixtures.h"

namespace oskelt_test {
namespace {

// The colour payload of a still image's only frame block, which follows
// the 6-byte magic and the 15-byte header block of a still.
Bytes stillPayload(const Bytes& file) {
    constexpr size_t kBlock = 6 + 15;
    const size_t header = file.at(kBlock + 2);
    const size_t length = file.at(kBlock + 3) | file.at(kBlock + 4) << 8 |
                          file.at(kBlock + 5) << 16 | size_t(file.at(kBlock + 6)) << 24;
    EXPECT_EQ(kBlock + header + length, file.size());
    return Bytes(file.begin() + long(kBlock + header),
                 file.begin() + long(kBlock + header + length));
}

struct RefusalCase {
    const char* name;
    const char* stream;
    int32_t unsupported;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, BothObjectsSayWhy) {
    const RefusalCase& c = GetParam();
    const std::string path = c.stream;
    const Bytes stream = path.find(".oskelt") != std::string::npos
                             ? stillPayload(readFile(fixturePath(path)))
                             : readFile(fixturePath(path));
    VCodecPtr callback = makeVCodec();
    XVCodecPtr sync = makeXVCodec();
    ASSERT_EQ(openVCodec(callback.get()), 1);
    ASSERT_EQ(openXVCodec(sync.get()), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(callback->decode(stream.data(), int32_t(stream.size()), 0, 0), 0);
    EXPECT_EQ(decodeSync(sync.get(), stream).result, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(getControl(callback.get(), CTRL_GET_UNSUPPORTED), c.unsupported);
    EXPECT_EQ(getControl(sync.get(), CTRL_GET_UNSUPPORTED), c.unsupported);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Refusal,
    ::testing::Values(RefusalCase{"TenBit", "streams/10bit.hevc", 1},
                      RefusalCase{"Chroma444", "streams/444.hevc", 1},
                      RefusalCase{"Monochrome", "unsupported/yuv400.oskelt", 1},
                      RefusalCase{"RangeExtension420", "unsupported/rext420.oskelt", 1},
                      RefusalCase{"BrokenSliceData", "damaged/still_broken_slice.oskelt", 0},
                      RefusalCase{"PictureOffItsHash", "damaged/still_broken_hash.oskelt", 0}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The answer belongs to the last refused call, one unit per call: the SPS
// and the PPS that refers to it are unsupported; a damaged picture after
// them is damage.
TEST(Refusal, AnswersForTheLastRefusedCall) {
    const Bytes broken = stillPayload(readFile(fixturePath("damaged/still_broken_slice.oskelt")));
    VCodecPtr codec = makeVCodec();
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ASSERT_EQ(setControl(codec.get(), CTRL_INPUT_CUTS, 1), 1);
    ::testing::internal::CaptureStderr();
    int refusedSets = 0;
    for (const NalUnit& unit : splitAnnexB(readFile(fixturePath("streams/10bit.hevc")))) {
        if (unit.type() != 33 && unit.type() != 34)
            continue;
        const Bytes input = joinAnnexB({unit});
        EXPECT_EQ(codec->decode(input.data(), int32_t(input.size()), 0, 0), 0);
        EXPECT_EQ(getControl(codec.get(), CTRL_GET_UNSUPPORTED), 1) << "type " << unit.type();
        ++refusedSets;
    }
    EXPECT_GE(refusedSets, 2);
    // The picture is complete (and fails) at the empty unit after it.
    const Bytes drain = drainInput();
    EXPECT_EQ(codec->decode(broken.data(), int32_t(broken.size()), 0, 0), 1);
    EXPECT_EQ(codec->decode(drain.data(), int32_t(drain.size()), 0, 0), 0);
    EXPECT_EQ(getControl(codec.get(), CTRL_GET_UNSUPPORTED), 0);
    ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace oskelt_test
