// What the decoder objects do when the heap runs out. This test program
// replaces the non-throwing operator new (the only kind the objects use) with
// one that can be told to fail; unless told, it forwards to the ordinary
// operator new, so allocation and release stay paired for the sanitizers.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "codec/H265Dec.h"
#include "codec_objects.h"

using namespace oskelt; // the library's internal names

namespace {

bool g_failScalar = false;
bool g_failArray = false;

} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_failScalar)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_failArray)
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace oskelt_test {
namespace {

class ExhaustedHeap {
public:
    ExhaustedHeap(bool scalar, bool array)
    {
        g_failScalar = scalar;
        g_failArray = array;
    }
    ~ExhaustedHeap()
    {
        g_failScalar = false;
        g_failArray = false;
    }
};

// valgrind replaces operator new itself, so the failures cannot be forced
// under it.
#define SKIP_UNDER_VALGRIND()                                                              \
    do {                                                                                   \
        if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "allocation failures can't be forced here"; \
    } while (0)

TEST(HeapExhausted, CreateStoresNull)
{
    SKIP_UNDER_VALGRIND();
    VCodec* v = reinterpret_cast<VCodec*>(&g_failScalar);
    XVCodec* x = reinterpret_cast<XVCodec*>(&g_failScalar);
    {
        ExhaustedHeap exhausted(true, false);
        create(&v);
        createX(&x);
    }
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(x, nullptr);
    if (v != reinterpret_cast<VCodec*>(&g_failScalar)) release(v);
    if (x != reinterpret_cast<XVCodec*>(&g_failScalar)) release(x);
}

// The engine was made before the buffer failed; it goes again (the leak
// checker of the sanitizer build sees it otherwise), and the object stays
// closed but usable.
TEST(HeapExhausted, OpenWithoutBufferLeavesNothingAllocated)
{
    SKIP_UNDER_VALGRIND();
    VCodecPtr v = makeVCodec();
    XVCodecPtr x = makeXVCodec();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(openVCodec(v.get()), 1);
    {
        ExhaustedHeap exhausted(false, true);
        EXPECT_EQ(openVCodec(v.get()), 0);
        EXPECT_EQ(openXVCodec(x.get()), 0);
    }
    EXPECT_EQ(v->close(), 0);
    EXPECT_EQ(x->close(), 0);
    EXPECT_EQ(static_cast<H265Dec*>(v.get())->capacity(), 0u);
    const Bytes four = {0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(v->decode(four.data(), 4, 0, 0), 0);

    EXPECT_EQ(openVCodec(v.get()), 1);
    EXPECT_EQ(openXVCodec(x.get()), 1);
}

} // namespace
} // namespace oskelt_test
