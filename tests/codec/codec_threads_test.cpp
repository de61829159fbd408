// Decoder objects with several decoding threads (CTRL_THREADS): every
// picture of every stream must be delivered by the same decode() call, with
// the same bytes and the same results, as with one thread; CTRL_RUN_BANDS
// runs every band once, on the object's threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <OskeltDec/OskeltCodec.h>

#include "codec_objects.h"

namespace {

using oskelt_test::Bytes;

// Streams of one or several slices, wavefront rows, reordering, open GOPs,
// cropping, and streams the objects refuse.
const char* const kStreams[] = {
    "streams/wpp.hevc",           "streams/intra1080.hevc",    "streams/lowdelay640.hevc",
    "streams/slices.hevc",        "streams/slices_still.hevc", "streams/bframes1.hevc",
    "streams/bframes2.hevc",      "streams/opengop.hevc",      "streams/cra_start.hevc",
    "streams/crop_left_top.hevc", "streams/temporal.hevc",     "streams/odd.hevc",
    "streams/single.hevc",        "streams/main_intra.hevc",   "streams/hrd.hevc",
    "streams/10bit.hevc",         "streams/444.hevc",
};

// What the calls of one run gave: per call its result and the pictures it
// delivered (packed planes), in order.
struct CallRecord {
    int32_t result = 0;
    std::vector<std::vector<uint8_t>> pictures;
    // Two calls match only if the result, the number of pictures, their order and every plane byte
    // agree, so a picture that arrives one call late makes both calls differ.
    bool operator==(const CallRecord& o) const {
        return result == o.result && pictures == o.pictures;
    }
};

// The thread count is set before the open because the open is what reads it. The recorder is
// attached before the first decode, so no picture is missed.
std::vector<CallRecord> runCallbackObject(const std::vector<Bytes>& inputs, int32_t threads) {
    oskelt_test::VCodecPtr codec = oskelt_test::makeVCodec();
    EXPECT_EQ(oskelt_test::setControl(codec.get(), CTRL_THREADS, threads), 1);
    EXPECT_EQ(oskelt_test::openVCodec(codec.get()), 1);
    oskelt_test::CallbackRecorder recorder(codec.get(), false);
    std::vector<CallRecord> calls;
    for (const Bytes& input : inputs) {
        // The recorder's list grows over the whole run. The pictures from this index on belong to
        // this call: with 3 recorded before and 5 after, the call delivered numbers 3 and 4.
        const size_t before = recorder.pictures.size();
        CallRecord call;
        call.result = codec->decode(input.data(), int32_t(input.size()), 7, 0);
        for (size_t i = before; i < recorder.pictures.size(); ++i) {
            call.pictures.push_back(recorder.pictures[i].picture.planes);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// The synchronous object reports only the last picture of a call, so a whole stream in one call
// yields at most one picture here.
std::vector<CallRecord> runSyncObject(const std::vector<Bytes>& inputs, int32_t threads) {
    oskelt_test::XVCodecPtr codec = oskelt_test::makeXVCodec();
    EXPECT_EQ(oskelt_test::setControl(codec.get(), CTRL_THREADS, threads), 1);
    EXPECT_EQ(oskelt_test::openXVCodec(codec.get()), 1);
    std::vector<CallRecord> calls;
    for (const Bytes& input : inputs) {
        const oskelt_test::SyncResult r = oskelt_test::decodeSync(codec.get(), input);
        CallRecord call;
        call.result = r.result;
        if (r.delivered) {
            // The bytes are copied because the records outlive the codec, which is released on
            // return.
            call.pictures.emplace_back(r.picture, r.picture + r.size);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

TEST(CodecThreads, EveryStreamIsDeliveredCallByCallAsWithOneThread) {
    for (const char* stream : kStreams) {
        const Bytes whole = oskelt_test::loadFixture(stream);
        // One access unit per call, then the whole stream in one call.
        for (const std::vector<Bytes>& inputs :
             {oskelt_test::accessUnitInputs(whole), std::vector<Bytes>{whole}}) {
            // The one-thread run is the yardstick, not the reference decoder. A stream the object
            // refuses must therefore be refused at the same calls with more threads.
            const std::vector<CallRecord> alone = runCallbackObject(inputs, 1);
            const std::vector<CallRecord> aloneSync = runSyncObject(inputs, 1);
            for (int32_t threads : {2, 4, 8}) {
                EXPECT_TRUE(runCallbackObject(inputs, threads) == alone)
                    << stream << " H265Dec, threads " << threads << ", " << inputs.size()
                    << " calls";
                EXPECT_TRUE(runSyncObject(inputs, threads) == aloneSync)
                    << stream << " CH265Dec, threads " << threads << ", " << inputs.size()
                    << " calls";
            }
        }
    }
}

// One object serves all the cases, so each round has to close it before the next open can take up
// a new count.
TEST(CodecThreads, TheCountIsReadAtOpenAndReportedAfterIt) {
    oskelt_test::VCodecPtr codec = oskelt_test::makeVCodec();
    int32_t negative = -2;
    EXPECT_EQ(codec->control(CTRL_THREADS, &negative, nullptr), 0);
    EXPECT_EQ(codec->control(CTRL_THREADS, nullptr, nullptr), 0);
    // A request of 100 is cut to the maximum, while 0 leaves the choice to the object, anywhere
    // from 1 to the maximum.
    const struct {
        int32_t asked;
        int32_t atLeast;
        int32_t atMost;
    } cases[] = {
        {1, 1, 1}, {4, 4, 4}, {100, kCodecMaxThreads, kCodecMaxThreads}, {0, 1, kCodecMaxThreads}};
    for (const auto& c : cases) {
        EXPECT_EQ(oskelt_test::setControl(codec.get(), CTRL_THREADS, c.asked), 1);
        ASSERT_EQ(oskelt_test::openVCodec(codec.get()), 1);
        // While the object is open, the control writes the count in use over this value. Were
        // nothing written for the request of 0, the 0 would stay and fail the lower bound of 1.
        int32_t inUse = c.asked;
        ASSERT_EQ(codec->control(CTRL_THREADS, &inUse, nullptr), 1);
        EXPECT_GE(inUse, c.atLeast) << c.asked;
        EXPECT_LE(inUse, c.atMost) << c.asked;
        codec->close();
    }
}

// Records which band ran how often and on which threads.
struct BandLog {
    std::mutex lock;
    // One counter per band. It must be sized before the job starts, since logBand indexes it by
    // band number without a check.
    std::vector<int> runs;
    std::set<std::thread::id> threads;
};

void logBand(void* user, int32_t band) {
    BandLog& log = *static_cast<BandLog*>(user);
    // Long enough that the other threads pick up bands meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Taken only after the sleep, so that bands on different threads can sleep at the same time
    // instead of queueing for the lock.
    std::lock_guard<std::mutex> guard(log.lock);
    ++log.runs[size_t(band)];
    log.threads.insert(std::this_thread::get_id());
}

TEST(CodecThreads, BandsRunOnceEachOnTheObjectsThreads) {
    const struct {
        int32_t threads;
        bool open;
        // In the last case four threads are asked for but the object is never opened, so all bands
        // run on the calling thread.
        bool severalThreads;
    } cases[] = {{1, true, false}, {4, true, true}, {4, false, false}};
    for (const auto& c : cases) {
        oskelt_test::VCodecPtr codec = oskelt_test::makeVCodec();
        oskelt_test::setControl(codec.get(), CTRL_THREADS, c.threads);
        if (c.open) {
            ASSERT_EQ(oskelt_test::openVCodec(codec.get()), 1);
        }
        BandLog log;
        // At 2 ms a band, 40 bands keep one thread busy for at least 80 ms, ample time for the
        // others to join in.
        int32_t count = 40;
        log.runs.assign(size_t(count), 0);
        CodecBandJob job{logBand, &log};
        ASSERT_EQ(codec->control(CTRL_RUN_BANDS, &count, &job), 1);
        // The log is read without its lock, which relies on the control returning only after the
        // last band has finished. A skipped band would show as 0, a repeated one as 2.
        EXPECT_EQ(log.runs, std::vector<int>(size_t(count), 1)) << c.threads;
        EXPECT_EQ(log.threads.size() > 1, c.severalThreads) << c.threads;
        if (!c.severalThreads) {
            EXPECT_EQ(*log.threads.begin(), std::this_thread::get_id());
        }
        // A missing job and a job without a function are both refused with 0.
        EXPECT_EQ(codec->control(CTRL_RUN_BANDS, &count, nullptr), 0);
        CodecBandJob empty{nullptr, nullptr};
        EXPECT_EQ(codec->control(CTRL_RUN_BANDS, &count, &empty), 0);
    }
}

} // namespace
