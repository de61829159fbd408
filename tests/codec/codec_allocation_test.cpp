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

#include "codec/BufferPool.h"
#include "codec/H265Dec.h"
#include "codec_objects.h"

using namespace oskelt; // the library's internal names

namespace {

bool g_failScalar = false;
bool g_failArray = false;

} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failScalar)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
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
    ExhaustedHeap(bool scalar, bool array) {
        g_failScalar = scalar;
        g_failArray = array;
    }
    ~ExhaustedHeap() {
        g_failScalar = false;
        g_failArray = false;
    }
};

// valgrind replaces operator new itself, so the failures cannot be forced
// under it.
#define SKIP_UNDER_VALGRIND()                                                                      \
    do {                                                                                           \
        if (RUNNING_ON_VALGRIND)                                                                   \
            GTEST_SKIP() << "allocation failures can't be forced here";                            \
    } while (0)

TEST(HeapExhausted, CreateStoresNull) {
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
    if (v != reinterpret_cast<VCodec*>(&g_failScalar))
        release(v);
    if (x != reinterpret_cast<XVCodec*>(&g_failScalar))
        release(x);
}

// Opening takes no picture memory: the packet and picture buffers are
// taken when the first input and picture arrive. When they can't be had,
// that call fails, nothing is delivered, and the object decodes again once
// memory is back.
TEST(HeapExhausted, InputWithoutBuffersFailsItsCallOnly) {
    SKIP_UNDER_VALGRIND();
    const std::vector<Bytes> units = accessUnitInputs("single.hevc");
    ASSERT_GE(units.size(), 2u);
    VCodecPtr v = makeVCodec();
    XVCodecPtr x = makeXVCodec();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(x, nullptr);
    CallbackRecorder recorder(v.get(), false);
    {
        ExhaustedHeap exhausted(false, true);
        EXPECT_EQ(openVCodec(v.get()), 1);
        EXPECT_EQ(openXVCodec(x.get()), 1);
        // A buffer waiting in the pool would serve the call.
        drainPool();
        EXPECT_EQ(v->decode(units[0].data(), int32_t(units[0].size()), 0, 0), 0);
        EXPECT_FALSE(decodeSync(x.get(), units[0]).delivered);
    }
    EXPECT_TRUE(recorder.pictures.empty());
    EXPECT_EQ(static_cast<H265Dec*>(v.get())->capacity(), 6144064u);

    // The stream decodes from its first picture again.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(v->decode(units[i].data(), int32_t(units[i].size()), 0, 0), 1);
        EXPECT_EQ(recorder.pictures.size(), i + 1);
        EXPECT_TRUE(decodeSync(x.get(), units[i]).delivered);
    }
    EXPECT_EQ(v->close(), 1);
    EXPECT_EQ(x->close(), 1);
}

} // namespace
} // namespace oskelt_test
