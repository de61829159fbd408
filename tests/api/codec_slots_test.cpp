// The decoder objects' virtual tables as a host sees them through the DLL or
// shared library: the destructor first, then the operations in the order
// OskeltCodec.h declares them. Each slot is called through a plain function
// pointer, as a host built by another compiler (or written in C) calls it.
// On Windows the destructor takes one slot, as MSVC lays it out, whichever
// compiler built the library; under the Itanium ABI of other systems it
// takes two (the complete and the deleting destructor).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include <OskeltDec/OskeltCodec.h>

namespace {

#ifdef _WIN32
constexpr size_t kDestructorSlots = 1;
#else
constexpr size_t kDestructorSlots = 2;
#endif

template <typename Fn>
Fn slot(const void* object, size_t index) {
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[index]);
}

// Destroys and frees the object through its table, not through release().
void destroyThroughTable(CodecObject* object) {
#ifdef _WIN32
    // MSVC's scalar deleting destructor: flags bit 0 frees the memory.
    slot<void* (*)(CodecObject*, unsigned int)>(object, 0)(object, 1u);
#else
    slot<void (*)(CodecObject*)>(object, 1)(object);
#endif
}

TEST(CodecSlots, VCodecOperationsFollowTheDestructor) {
    VCodec* codec = nullptr;
    create(&codec);
    ASSERT_NE(codec, nullptr);
    const size_t first = kDestructorSlots;
    using Open = int32_t (*)(VCodec*, CodecParams);
    using Close = int32_t (*)(VCodec*);
    using Version = int32_t (*)(VCodec*, int32_t*);
    using Defaults = int32_t (*)(VCodec*, CodecDefaults**);
    using Control = int32_t (*)(VCodec*, int32_t, int32_t*, void*);

    EXPECT_EQ(slot<Close>(codec, first + 1)(codec), 0); // not open yet
    int32_t version = 0;
    EXPECT_EQ(slot<Version>(codec, first + 2)(codec, &version), 1);
    EXPECT_EQ(version, 12);
    CodecDefaults defaults{};
    CodecDefaults* defaultsAt = &defaults;
    EXPECT_EQ(slot<Defaults>(codec, first + 4)(codec, &defaultsAt), 1);
    EXPECT_EQ(defaults.values[0], 1280);
    EXPECT_EQ(defaults.values[1], 720);
    CodecParams params{};
    params.width = 320;
    params.height = 240;
    EXPECT_EQ(slot<Open>(codec, first)(codec, params), 1);
    int32_t width = -1;
    EXPECT_EQ(slot<Control>(codec, first + 6)(codec, CTRL_GET_WIDTH, &width, nullptr), 1);
    EXPECT_EQ(width, 0); // nothing decoded yet
    EXPECT_EQ(slot<Close>(codec, first + 1)(codec), 1);
    destroyThroughTable(codec);
}

TEST(CodecSlots, XVCodecOperationsFollowTheDestructor) {
    XVCodec* codec = nullptr;
    createX(&codec);
    ASSERT_NE(codec, nullptr);
    const size_t first = kDestructorSlots;
    using Open = int32_t (*)(XVCodec*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t, int32_t, int32_t);
    using Close = int32_t (*)(XVCodec*);
    using Control = int32_t (*)(XVCodec*, int32_t, int32_t*, void*);

    EXPECT_EQ(slot<Close>(codec, first + 1)(codec), 0);
    EXPECT_EQ(slot<Open>(codec, first)(codec, 0, 640, 480, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    int32_t height = -1;
    EXPECT_EQ(slot<Control>(codec, first + 3)(codec, CTRL_GET_HEIGHT, &height, nullptr), 1);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(slot<Close>(codec, first + 1)(codec), 1);
    destroyThroughTable(codec);
}

} // namespace
