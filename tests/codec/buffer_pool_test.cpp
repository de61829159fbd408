// The process-wide pool behind the decoder objects' picture buffers: reuse,
// its bounds, several threads at once (run in the ThreadSanitizer build),
// and a fresh decoder object picking up the buffer of the one before it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "codec/BufferPool.h"
#include "codec_objects.h"

using namespace oskelt; // the library's internal names

namespace oskelt_test {
namespace {

class BufferPool : public ::testing::Test {
protected:
    void SetUp() override { drainPool(); }
    void TearDown() override { drainPool(); }
};

TEST_F(BufferPool, AReturnedBufferServesTheNextRequestOfItsSize) {
    PooledBytes first = PooledBytes::take(100000);
    ASSERT_NE(first.data(), nullptr);
    EXPECT_GE(first.size(), 100000u);
    uint8_t* const address = first.data();
    first.reset();
    EXPECT_EQ(poolContents().buffers, 1u);

    // Far smaller requests don't tie up the large buffer.
    PooledBytes small = PooledBytes::take(1000);
    ASSERT_NE(small.data(), nullptr);
    EXPECT_NE(small.data(), address);
    // A request it fits takes it, even one a little smaller.
    PooledBytes again = PooledBytes::take(90000);
    EXPECT_EQ(again.data(), address);
    EXPECT_EQ(again.size(), 100000u);
    // ... and one larger gets a buffer of its own.
    PooledBytes larger = PooledBytes::take(100001);
    ASSERT_NE(larger.data(), nullptr);
    EXPECT_NE(larger.data(), address);
}

TEST_F(BufferPool, KeepsAFewBuffersAndBoundedBytes) {
    std::vector<PooledBytes> taken;
    for (size_t i = 0; i < kPoolMaxBuffers + 3; ++i)
        taken.push_back(PooledBytes::take(4096 * (i + 1)));
    taken.clear();
    EXPECT_EQ(poolContents().buffers, kPoolMaxBuffers);

    // A buffer larger than the whole pool may hold is freed, not kept.
    drainPool();
    PooledBytes huge = PooledBytes::take(kPoolMaxBytes + 1);
    ASSERT_NE(huge.data(), nullptr);
    huge.reset();
    EXPECT_EQ(poolContents().buffers, 0u);

    // Buffers that together pass the bound push the oldest out.
    const size_t third = kPoolMaxBytes / 3 + 1;
    for (int i = 0; i < 3; ++i)
        taken.push_back(PooledBytes::take(third));
    taken.clear();
    EXPECT_LE(poolContents().bytes, kPoolMaxBytes);
    EXPECT_EQ(poolContents().buffers, 2u);
}

TEST_F(BufferPool, ThreadsTakeAndReturnAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                const size_t size = 1000 + size_t((t * 7 + round) % 5) * 700;
                PooledBytes bytes = PooledBytes::take(size);
                if (bytes.data() == nullptr || bytes.size() < size) {
                    ++failures[t];
                    continue;
                }
                // Every byte is this thread's while it holds the buffer.
                std::memset(bytes.data(), t, size);
                for (size_t i = 0; i < size; i += 97) {
                    if (bytes.data()[i] != uint8_t(t))
                        ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_LE(poolContents().buffers, kPoolMaxBuffers);
}

// What a host that makes a decoder per image sees: the second decoder's
// picture lands in the memory of the first one's, and its units are
// gathered in the first one's packet buffer.
TEST_F(BufferPool, AFreshDecoderObjectReusesThePictureBuffer) {
    const std::vector<Bytes> units = accessUnitInputs("single.hevc");
    ASSERT_FALSE(units.empty());
    const uint8_t* buffers[2] = {nullptr, nullptr};
    ReferencePicture pictures[2];
    for (int i = 0; i < 2; ++i) {
        VCodecPtr v = makeVCodec();
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(openVCodec(v.get()), 1);
        CallbackRecorder recorder(v.get(), false);
        ASSERT_EQ(v->decode(units[0].data(), int32_t(units[0].size()), 0, 0), 1);
        ASSERT_EQ(recorder.pictures.size(), 1u);
        buffers[i] = recorder.pictures[0].buffer;
        pictures[i] = recorder.pictures[0].picture;
    }
    EXPECT_EQ(buffers[0], buffers[1]);
    EXPECT_EQ(pictures[0].planes, pictures[1].planes);
    // The picture buffer, the packet buffer of the units and the engine's
    // decoded picture.
    EXPECT_EQ(poolContents().buffers, 3u);
}

// Without a registered callback a picture is decoded and dropped without
// being copied: the object takes no picture buffer. A picture too large for
// the announced size still fails its call.
TEST_F(BufferPool, WithoutACallbackNoPictureBufferIsTaken) {
    const std::vector<Bytes> units = accessUnitInputs("single.hevc");
    ASSERT_GE(units.size(), 2u);
    // The packet buffer and the engine's decoded pictures go back to the
    // pool either way; with a callback the picture buffer too.
    size_t returned[2] = {0, 0};
    for (int withCallback = 0; withCallback < 2; ++withCallback) {
        drainPool();
        {
            VCodecPtr v = makeVCodec();
            ASSERT_EQ(openVCodec(v.get()), 1);
            std::unique_ptr<CallbackRecorder> recorder;
            if (withCallback)
                recorder = std::make_unique<CallbackRecorder>(v.get(), false);
            for (const Bytes& unit : units)
                EXPECT_EQ(v->decode(unit.data(), int32_t(unit.size()), 0, 0), 1);
            EXPECT_EQ(getControl(v.get(), CTRL_GET_WIDTH), 128);
            EXPECT_EQ(getControl(v.get(), CTRL_GET_HEIGHT), 96);
        }
        returned[withCallback] = poolContents().buffers;
    }
    EXPECT_EQ(returned[1], returned[0] + 1) << "only the picture buffer differs";

    VCodecPtr small = makeVCodec();
    ASSERT_EQ(setControl(small.get(), CTRL_USE_SIZE, 1), 1);
    ASSERT_EQ(setControl(small.get(), CTRL_SIZE_WIDTH, 64), 1);
    ASSERT_EQ(setControl(small.get(), CTRL_SIZE_HEIGHT, 48), 1);
    ASSERT_EQ(openVCodec(small.get()), 1);
    EXPECT_EQ(small->decode(units[0].data(), int32_t(units[0].size()), 0, 0), 0);
}

} // namespace
} // namespace oskelt_test
