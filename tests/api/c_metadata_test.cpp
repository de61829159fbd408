#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int cHostReadMetadata(const uint8_t* data, int32_t length, int32_t frames,
                                 int32_t* delays, int32_t* colorCount, uint8_t* firstEntries,
                                 int32_t* depth, int32_t* flag, int32_t extensionTag,
                                 int32_t* extensionLength);

namespace {

std::vector<uint8_t> readFixture(const char* name) {
    std::ifstream in(std::string(OSKELT_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Animated fixtures with a colour map: their records reach a C host with the
// layout the header promises.
TEST(CHost, ReadsMetadataRecordsThroughThePublicHeader) {
    const std::vector<uint8_t> file = readFixture("images/animated.oskelt");
    ASSERT_GT(file.size(), 31u);
    int32_t delays[3] = {-9, -9, -9};
    int32_t colorCount = 0, depth = 0, flag = -1, extensionLength = 0;
    uint8_t entries[6] = {};
    // No block of tag 0x7777 in the file: the walk ends with 2.
    EXPECT_EQ(cHostReadMetadata(file.data(), int32_t(file.size()), 3, delays, &colorCount, entries,
                                &depth, &flag, 0x7777, &extensionLength),
              2);
    EXPECT_EQ(colorCount, file[23] | file[24] << 8);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(flag, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(entries[i], file[25 + i]) << i;
    EXPECT_EQ(delays[0], 10);
    EXPECT_EQ(delays[1], 20);
    EXPECT_EQ(delays[2], 30);
}

TEST(CHost, FindsAnExtensionBlockBehindAlphaFrames) {
    const std::vector<uint8_t> file = readFixture("images/extensions.oskelt");
    int32_t delays[3] = {};
    int32_t colorCount = 0, depth = 0, flag = -1, extensionLength = 0;
    uint8_t entries[6] = {};
    // Tag 0x7777 stands between frames 1 and 2 with 200 bytes of data.
    EXPECT_EQ(cHostReadMetadata(file.data(), int32_t(file.size()), 3, delays, &colorCount, entries,
                                &depth, &flag, 0x7777, &extensionLength),
              0);
    EXPECT_EQ(extensionLength, 200);
    EXPECT_EQ(delays[2], 30);
}

} // namespace
