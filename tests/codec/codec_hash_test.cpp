// Streams with MD5 decoded picture hashes (x265 --hash 1): each picture is
// checked against its hash, so an intact stream decodes to libavcodec's own
// pictures, and a picture decoded on purpose without the in-loop filters
// (CTRL_SKIP_LOOP_FILTER), which cannot match its hash, is not checked.
#include <gtest/gtest.h>

#include "codec/codec_objects.h"
#include "support/AnnexB.h"

namespace oskelt_test {
namespace {

const char kHashed[] = "damaged/animated_hash.hevc";

void expectPicturesOf(bool skipLoopFilter) {
    const Bytes stream = loadFixture(kHashed);
    ReferenceOptions options;
    options.skipLoopFilter = skipLoopFilter;
    const std::vector<ReferencePicture> expected = referenceDecode(stream, options);
    ASSERT_EQ(expected.size(), 4u);
    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    if (skipLoopFilter) {
        ASSERT_EQ(codec->control(CTRL_SKIP_LOOP_FILTER, nullptr, nullptr), 1);
    }
    ASSERT_EQ(openVCodec(codec.get()), 1);
    for (const Bytes& input : accessUnitInputs(stream))
        ASSERT_EQ(codec->decode(input.data(), int32_t(input.size()), 0, 0), 1);
    ASSERT_EQ(recorder.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(recorder.pictures[i].picture.planes == expected[i].planes) << i;
}

TEST(HashedStream, DecodesToTheReference) {
    expectPicturesOf(false);
}

TEST(HashedStream, WithoutLoopFilterDecodesToTheUnfilteredReference) {
    expectPicturesOf(true);
}

// A picture whose samples are changed after coding, its hash kept: the
// hash is what fails it (the slice data itself is intact).
TEST(HashedStream, APictureOffItsHashFails) {
    std::vector<NalUnit> units = splitAnnexB(loadFixture(kHashed));
    // The hash SEI of the first picture: swap in the second picture's.
    std::vector<size_t> hashes;
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].type() == 40)
            hashes.push_back(i);
    ASSERT_GE(hashes.size(), 2u);
    units[hashes[0]] = units[hashes[1]];
    const std::vector<Bytes> inputs = accessUnitInputs(joinAnnexB(units));
    VCodecPtr codec = makeVCodec();
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(codec->decode(inputs.at(0).data(), int32_t(inputs.at(0).size()), 0, 0), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(getControl(codec.get(), CTRL_GET_UNSUPPORTED), 0);
}

} // namespace
} // namespace oskelt_test
