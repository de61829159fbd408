// CTRL_LEND_PLANES: pictures handed out as a FrameRecord whose planes stay
// where the decoder keeps them, with its row strides. Read through the
// record's strides, every picture equals plain libavcodec's decode, with
// the conformance window applied (left and top offsets included).
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec_objects.h"

namespace oskelt_test {
namespace {

// The planes a FrameRecord describes, rows packed.
std::vector<uint8_t> packedFromRecord(const FrameRecord& r) {
    std::vector<uint8_t> planes;
    const auto append = [&planes](const uint8_t* plane, int32_t stride, int32_t width,
                                  int32_t rows) {
        for (int32_t j = 0; j < rows; ++j)
            planes.insert(planes.end(), plane + size_t(j) * size_t(stride),
                          plane + size_t(j) * size_t(stride) + width);
    };
    append(r.planeY, r.strideY, r.width, r.height);
    append(r.planeU, r.strideU, r.width / 2, r.height / 2);
    append(r.planeV, r.strideV, r.width / 2, r.height / 2);
    return planes;
}

struct Lent {
    std::vector<std::vector<uint8_t>> pictures;
    bool copiedIntoBuffer = false; // a plane inside the object's own buffer
    bool stridesTooSmall = false;
};

// Whether a plane starts inside the buffer the callback was handed. The
// buffer is one heap block owned by the decoder object; its usable size is
// the object's own memory, however little of it the record fills and
// whatever the heap placed right behind it.
bool insideBuffer(const uint8_t* plane, const uint8_t* buffer) {
#ifdef _WIN32
    const size_t owned = _msize(const_cast<uint8_t*>(buffer));
#else
    const size_t owned = malloc_usable_size(const_cast<uint8_t*>(buffer));
#endif
    return plane >= buffer && plane < buffer + owned;
}

void onLentPicture(void* user, uint8_t* picture, int32_t, int32_t, int32_t) {
    Lent* lent = static_cast<Lent*>(user);
    FrameRecord record;
    std::memcpy(&record, picture, sizeof record);
    lent->copiedIntoBuffer |= insideBuffer(record.planeY, picture) ||
                              insideBuffer(record.planeU, picture) ||
                              insideBuffer(record.planeV, picture);
    lent->stridesTooSmall |= record.strideY < record.width || record.strideU < record.width / 2 ||
                             record.strideV < record.width / 2;
    lent->pictures.push_back(packedFromRecord(record));
}

class LendPlanes : public ::testing::TestWithParam<const char*> {};

TEST_P(LendPlanes, CallbackPicturesMatchTheReference) {
    const Bytes stream = loadFixture(std::string("streams/") + GetParam());
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    VCodecPtr codec = makeVCodec();
    Lent lent;
    ASSERT_EQ(codec->setCallback(&lent, onLentPicture, 0), 1);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ASSERT_EQ(setControl(codec.get(), CTRL_LEND_PLANES, 1), 1);
    for (const Bytes& input : accessUnitInputs(stream))
        ASSERT_EQ(codec->decode(input.data(), int32_t(input.size()), 0, 0), 1);
    ASSERT_EQ(lent.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lent.pictures[i] == expected[i].planes) << "picture " << i;
    EXPECT_FALSE(lent.copiedIntoBuffer);
    EXPECT_FALSE(lent.stridesTooSmall);
}

TEST_P(LendPlanes, SyncPicturesMatchTheReference) {
    const Bytes stream = loadFixture(std::string("streams/") + GetParam());
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    XVCodecPtr codec = makeXVCodec();
    ASSERT_EQ(openXVCodec(codec.get()), 1);
    ASSERT_EQ(setControl(codec.get(), CTRL_LEND_PLANES, 1), 1);
    size_t got = 0;
    for (const Bytes& input : accessUnitInputs(stream)) {
        const SyncResult r = decodeSync(codec.get(), input);
        ASSERT_EQ(r.result, 1);
        if (!r.delivered)
            continue;
        FrameRecord record;
        std::memcpy(&record, r.picture, sizeof record);
        ASSERT_LT(got, expected.size());
        EXPECT_TRUE(packedFromRecord(record) == expected[got].planes) << "picture " << got;
        ++got;
    }
    EXPECT_EQ(got, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Streams, LendPlanes,
                         ::testing::Values("single.hevc", "odd.hevc", "crop_left_top.hevc",
                                           "lowdelay640.hevc"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string file = info.param;
                             return file.substr(0, file.find('.'));
                         });

} // namespace
} // namespace oskelt_test
