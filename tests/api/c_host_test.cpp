#include <gtest/gtest.h>

#include <cstdint>

extern "C" int cHostParseStill(int32_t* width, int32_t* height, int32_t* version);

// The C translation unit links against the shared library like a host would.
TEST(CHost, ParsesThroughTheSharedLibrary) {
    int32_t width = 0, height = 0, version = 0;
    ASSERT_EQ(cHostParseStill(&width, &height, &version), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(version, 12);
}
