// Geometry of the picture handed out and the cropping copy.
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"

namespace oskelt_test {
namespace {

// A stray write shows only if it changes a byte, so one that stores 0xA5 itself would pass
// unnoticed.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 256;

// Feeds the first access unit and copies its picture into planes placed as
// the decoder objects place them, with guard bytes around the block.
struct CopiedPicture {
    PictureInfo info{};
    int32_t result = 0;
    std::vector<uint8_t> memory; // guard, Y, U, V, guard
    size_t blockSize = 0;
    const uint8_t* block() const { return memory.data() + kGuardBytes; }
};

// coded is the coded picture's luma sample count, such as 104 * 80 = 8320 for odd.hevc. It only
// sizes the buffer; the plane positions come from the cropped size the engine reports.
CopiedPicture copyFirstPicture(const char* file, int coded) {
    EngineHarness harness;
    const std::vector<std::vector<NalUnit>> accessUnits =
        splitAccessUnits(splitAnnexB(loadFixture(std::string("streams/") + file)));
    // Each unit must return 0: the slice stays gathered until completePicture below, whose 1 says
    // that a picture is ready to copy.
    for (const NalUnit& unit : accessUnits.at(0))
        EXPECT_EQ(decodeUnit(harness.engine(), unit.bytes.data(),
                             static_cast<int32_t>(unit.bytes.size())),
                  0);
    EXPECT_EQ(completePicture(harness.engine()), 1);

    CopiedPicture out;
    PictureInfo probe{};
    readPictureInfo(harness.engine(), &probe);
    const size_t w = static_cast<size_t>(probe.width);
    const size_t h = static_cast<size_t>(probe.height);
    // For 102 x 78 this is 7956 + 2 * 51 * 39 = 11934 bytes.
    out.blockSize = w * h + 2 * (w / 2) * (h / 2);
    // Room for a whole coded picture, so that a copy of the wrong size
    // shows up in the guard instead of outside the allocation.
    out.memory.assign(2 * kGuardBytes + static_cast<size_t>(coded) * 2, kGuard);
    PlaneCopyRequest request{};
    request.planeY = out.memory.data() + kGuardBytes;
    request.planeU = request.planeY + w * h;
    request.planeV = request.planeU + (w * h) / 4;
    // Non-zero values go in first to tell the fields copyPicture writes from those it leaves:
    // zero1 to zero3 and timestamp must come back as 0, spare1 and spare2 unchanged.
    request.info.spare1 = 0x5151;
    request.info.spare2 = -7;
    request.info.zero1 = request.info.zero2 = request.info.zero3 = 99;
    request.info.timestamp = 1234;
    out.result = copyPicture(harness.engine(), &request);
    out.info = request.info;
    return out;
}

struct CropCase {
    const char* file;
    // Coded size, before the conformance window; width and height below are what remains after it.
    int codedWidth;
    int codedHeight;
    int width;
    int height;
};

class EngineCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(EngineCrop, GeometryAndPackedPlanes) {
    const CropCase& c = GetParam();
    const CopiedPicture copied = copyFirstPicture(c.file, c.codedWidth * c.codedHeight);
    const PictureInfo& info = copied.info;
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(copied.result, c.width * c.height);
    EXPECT_EQ(info.bitDepth, 8);
    // The strides describe rows at least as wide as the coded picture, not the packed copy: for
    // odd.hevc strideY is 104 or more, though the copied rows lie 102 bytes apart.
    EXPECT_GE(info.strideY, c.codedWidth);
    EXPECT_GE(info.strideU, c.codedWidth / 2);
    EXPECT_EQ(info.strideU, info.strideV);
    EXPECT_EQ(info.zero1, 0);
    EXPECT_EQ(info.zero2, 0);
    EXPECT_EQ(info.zero3, 0);
    EXPECT_EQ(info.timestamp, 0);
    EXPECT_EQ(info.pictureOrderCount, 0);
    EXPECT_EQ(info.spare1, 0x5151);
    EXPECT_EQ(info.spare2, -7);

    const ReferencePicture expected =
        referenceDecode(loadFixture(std::string("streams/") + c.file)).at(0);
    ASSERT_EQ(copied.blockSize, expected.planes.size());
    EXPECT_EQ(std::vector<uint8_t>(copied.block(), copied.block() + copied.blockSize),
              expected.planes);
    for (size_t i = 0; i < kGuardBytes; ++i)
        ASSERT_EQ(copied.memory[i], kGuard) << "written before the Y plane";
    // Covers the unused room as well as the closing guard: for odd.hevc, 4962 bytes from offset
    // 12190 on.
    for (size_t i = kGuardBytes + copied.blockSize; i < copied.memory.size(); ++i)
        ASSERT_EQ(copied.memory[i], kGuard) << "written after the V plane";
}

INSTANTIATE_TEST_SUITE_P(Streams, EngineCrop,
                         ::testing::Values(CropCase{"single.hevc", 128, 96, 128, 96},
                                           CropCase{"odd.hevc", 104, 80, 102, 78},
                                           CropCase{"crop_left_top.hevc", 128, 96, 124, 94}),
                         [](const ::testing::TestParamInfo<CropCase>& info) {
                             // googletest allows no dot in a parameter name, so the extension
                             // goes: crop_left_top.hevc becomes crop_left_top.
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// crop_left_top.hevc is single.hevc with a window of 4 columns on the left
// and 2 rows at the top: its samples are single.hevc's, shifted.
TEST(EngineCropOffsets, LeftAndTopOffsetsShiftEveryPlane) {
    const ReferencePicture full = referenceDecode(loadFixture("streams/single.hevc")).at(0);
    ASSERT_EQ(full.width, 128);
    const CopiedPicture copied = copyFirstPicture("crop_left_top.hevc", 128 * 96);
    const int w = copied.info.width;
    const int h = copied.info.height;
    ASSERT_EQ(w, 124);
    ASSERT_EQ(h, 94);
    const uint8_t* y = copied.block();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + (w / 2) * (h / 2);
    // The first sample is compared with row 2, column 4 of the full picture, index 2 * 128 + 4 =
    // 260; the last one with its bottom right corner.
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c)
            ASSERT_EQ(y[r * w + c], full.y()[(r + 2) * full.width + c + 4]) << r << "," << c;
    }
    // Chroma has half the resolution both ways, so the window shifts it by 2 columns and 1 row:
    // u[0] is compared with index 1 * 64 + 2 = 66.
    const int fullChroma = full.width / 2;
    for (int r = 0; r < h / 2; ++r) {
        for (int c = 0; c < w / 2; ++c) {
            ASSERT_EQ(u[r * (w / 2) + c], full.u()[(r + 1) * fullChroma + c + 2]) << r << "," << c;
            ASSERT_EQ(v[r * (w / 2) + c], full.v()[(r + 1) * fullChroma + c + 2]) << r << "," << c;
        }
    }
}

} // namespace
} // namespace oskelt_test
