// Making, opening, closing and destroying the decoder objects, their
// controls and fixed answers, and the picture buffer's capacity.
#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cstdint>
#include <string>

#include "codec/CH265Dec.h"
#include "codec/H265Dec.h"
#include "codec/PictureDelivery.h"
#include "codec_objects.h"

using namespace oskelt; // the library's internal names

namespace oskelt_test {
namespace {

// The first picture of single.hevc (128x96) and the one predicted from it.
struct SingleStream {
    std::vector<Bytes> inputs = accessUnitInputs("single.hevc");
};

TEST(CodecFactories, ReleaseAndReleaseXAreOneFunction) {
    EXPECT_EQ(reinterpret_cast<void*>(&release), reinterpret_cast<void*>(&releaseX));
}

// An object that was created but not opened answers 0 to close(), reports a size of 0x0 and
// refuses even a good access unit. The size queries themselves succeed, since getControl() expects
// a return value of 1.
TEST(CodecFactories, CreateMakesClosedObjects) {
    VCodecPtr v = makeVCodec();
    XVCodecPtr x = makeXVCodec();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_NE(dynamic_cast<H265Dec*>(v.get()), nullptr);
    EXPECT_NE(dynamic_cast<CH265Dec*>(x.get()), nullptr);
    EXPECT_EQ(v->close(), 0);
    EXPECT_EQ(x->close(), 0);
    EXPECT_EQ(getControl(v.get(), CTRL_GET_WIDTH), 0);
    EXPECT_EQ(getControl(v.get(), CTRL_GET_HEIGHT), 0);
    EXPECT_EQ(getControl(x.get(), CTRL_GET_WIDTH), 0);
    EXPECT_EQ(getControl(x.get(), CTRL_GET_HEIGHT), 0);
    // Copied by value, because at() returns a reference into a temporary that is gone at the end
    // of this statement.
    const Bytes input = SingleStream().inputs.at(0);
    EXPECT_EQ(v->decode(input.data(), static_cast<int32_t>(input.size()), 0, 0), 0);
    EXPECT_FALSE(decodeSync(x.get(), input).delivered);
}

// Either name destroys either class, open objects included (engine and
// buffer go too: the sanitizer build reports any leak).
TEST(CodecFactories, ReleaseWorksAcrossClasses) {
    // Raw pointers, because the test calls the release functions itself; an owning VCodecPtr or
    // XVCodecPtr would release the same object a second time.
    VCodec* v = nullptr;
    XVCodec* x = nullptr;
    create(&v);
    createX(&x);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(openVCodec(v), 1);
    ASSERT_EQ(openXVCodec(x), 1);
    // Each object goes to the function named for the other class while still open, so releasing
    // must also free what open() made.
    releaseX(v);
    release(x);

    create(&v);
    createX(&x);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(x, nullptr);
    release(v);
    releaseX(x);

    release(nullptr);
    releaseX(nullptr);
}

// close() returns 1 only for the call that really closes an open object; a repeat returns 0 and
// must do no harm.
TEST(CodecLifecycle, CloseTwice) {
    VCodecPtr v = makeVCodec();
    XVCodecPtr x = makeXVCodec();
    ASSERT_EQ(openVCodec(v.get()), 1);
    ASSERT_EQ(openXVCodec(x.get()), 1);
    EXPECT_EQ(v->close(), 1);
    EXPECT_EQ(v->close(), 0);
    EXPECT_EQ(x->close(), 1);
    EXPECT_EQ(x->close(), 0);
}

// A second open replaces the engine: what the first one learnt (parameter
// sets, reference pictures) is gone, so a predicted picture alone fails.
TEST(CodecLifecycle, OpenTwiceStartsAFreshEngine) {
    const SingleStream s;
    VCodecPtr v = makeVCodec();
    CallbackRecorder recorder(v.get(), false);
    ASSERT_EQ(openVCodec(v.get()), 1);
    ASSERT_EQ(v->decode(s.inputs[0].data(), static_cast<int32_t>(s.inputs[0].size()), 0, 0), 1);
    ASSERT_EQ(recorder.pictures.size(), 1u);

    ASSERT_EQ(openVCodec(v.get()), 1);
    ::testing::internal::CaptureStderr();
    // Fails for lack of the parameter sets and the reference picture. Anything printed to stderr
    // on this expected failure is captured, so that it does not clutter the test output.
    EXPECT_EQ(v->decode(s.inputs[1].data(), static_cast<int32_t>(s.inputs[1].size()), 1, 0), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(recorder.pictures.size(), 1u);
    // The size of the last picture delivered survives the reopening.
    EXPECT_EQ(getControl(v.get(), CTRL_GET_WIDTH), 128);

    // One close() is enough after two opens, since they do not nest.
    EXPECT_EQ(v->close(), 1);
    EXPECT_EQ(v->close(), 0);
}

TEST(CodecLifecycle, OpenTwiceStartsAFreshEngineX) {
    const SingleStream s;
    XVCodecPtr x = makeXVCodec();
    ASSERT_EQ(openXVCodec(x.get()), 1);
    ASSERT_TRUE(decodeSync(x.get(), s.inputs[0]).delivered);
    ASSERT_EQ(openXVCodec(x.get()), 1);
    const SyncResult r = decodeSync(x.get(), s.inputs[1]);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(x->close(), 1);
    EXPECT_EQ(x->close(), 0);
}

// Each round opens, decodes the first picture and closes. The callback is registered once, before
// the first open, so the second recorded picture also shows that the registration outlasts close()
// and open().
TEST(CodecLifecycle, ReopenAfterCloseDecodesAgain) {
    const SingleStream s;
    const std::vector<ReferencePicture> expected =
        referenceDecode(loadFixture("streams/single.hevc"));
    VCodecPtr v = makeVCodec();
    CallbackRecorder recorder(v.get(), false);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(openVCodec(v.get()), 1);
        ASSERT_EQ(v->decode(s.inputs[0].data(), static_cast<int32_t>(s.inputs[0].size()), 0, 0), 1);
        ASSERT_EQ(v->close(), 1);
    }
    ASSERT_EQ(recorder.pictures.size(), 2u);
    // Index 1 is the picture from the second round, compared with the first reference picture
    // because both rounds feed inputs[0].
    EXPECT_TRUE(recorder.pictures[1].picture.planes == expected[0].planes);
    // Still reported after close.
    EXPECT_EQ(getControl(v.get(), CTRL_GET_WIDTH), 128);
    EXPECT_EQ(getControl(v.get(), CTRL_GET_HEIGHT), 96);
}

TEST(CodecFixedAnswers, VersionAndDefaults) {
    VCodecPtr v = makeVCodec();
    int32_t version = 0;
    EXPECT_EQ(v->version(&version), 1);
    EXPECT_EQ(version, 12);

    CodecDefaults defaults{};
    // defaultParams() takes a pointer to a pointer and fills the struct it leads to, so the test
    // needs a named pointer variable to pass.
    CodecDefaults* where = &defaults;
    EXPECT_EQ(v->defaultParams(&where), 1);
    const int32_t expected[6] = {1280, 720, 90000, 15, 0, 6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(defaults.values[i], expected[i]) << "field " << i;

    // Null is refused with 0 at either level: no pointer at all, or a pointer to a null pointer.
    EXPECT_EQ(v->version(nullptr), 0);
    EXPECT_EQ(v->defaultParams(nullptr), 0);
    CodecDefaults* nowhere = nullptr;
    EXPECT_EQ(v->defaultParams(&nowhere), 0);
}

// One control code with the return value expected from each class: 1 where the class handles it, 0
// where it refuses.
struct ControlCase {
    int32_t code;
    int32_t handledByH265Dec;
    int32_t handledByCH265Dec;
};

class ControlCodes : public ::testing::TestWithParam<ControlCase> {};

// Both objects are fresh and closed, so the table also shows that the codes marked 1 are accepted
// before any open().
TEST_P(ControlCodes, HandledPerClass) {
    const ControlCase& c = GetParam();
    VCodecPtr v = makeVCodec();
    XVCodecPtr x = makeXVCodec();
    int32_t value = 0;
    EXPECT_EQ(v->control(c.code, &value, nullptr), c.handledByH265Dec);
    // Reset because the first object may have written its answer here, and the second must start
    // from the same input.
    value = 0;
    EXPECT_EQ(x->control(c.code, &value, nullptr), c.handledByCH265Dec);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ControlCodes,
    ::testing::Values(ControlCase{CTRL_GET_WIDTH, 1, 1}, ControlCase{CTRL_GET_HEIGHT, 1, 1},
                      ControlCase{17, 0, 0}, ControlCase{CTRL_FRAME_RECORD, 1, 1},
                      ControlCase{CTRL_USE_SIZE, 1, 0}, ControlCase{CTRL_SIZE_WIDTH, 1, 0},
                      ControlCase{CTRL_SIZE_HEIGHT, 1, 0}, ControlCase{CTRL_LUMA_ONLY, 1, 0},
                      ControlCase{CTRL_SKIP_LOOP_FILTER, 1, 0}, ControlCase{CTRL_ONE_PICTURE, 1, 0},
                      ControlCase{CTRL_GET_UNSUPPORTED, 1, 1}, ControlCase{56, 0, 0},
                      ControlCase{0, 0, 0}, ControlCase{-1, 0, 0}, ControlCase{41, 0, 0}),
    [](const ::testing::TestParamInfo<ControlCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so a minus sign
        // is spelled out: -1 becomes Minus1 and 17 becomes Code17.
        const int32_t code = info.param.code;
        return code < 0 ? std::string("Minus") + std::to_string(-code)
                        : "Code" + std::to_string(code);
    });

TEST(ControlCodes, UnknownCodeLeavesTheValueAlone) {
    VCodecPtr v = makeVCodec();
    int32_t value = 4242;
    EXPECT_EQ(v->control(17, &value, nullptr), 0);
    EXPECT_EQ(value, 4242);
}

TEST(ControlCodes, SwitchesAcceptANullValue) {
    VCodecPtr v = makeVCodec();
    // The downcast reaches skipLoopFilter(), and holds because create() makes an H265Dec, which
    // CreateMakesClosedObjects checks with dynamic_cast.
    H265Dec* dec = static_cast<H265Dec*>(v.get());
    EXPECT_EQ(v->control(CTRL_LUMA_ONLY, nullptr, nullptr), 1);
    EXPECT_EQ(v->control(CTRL_SKIP_LOOP_FILTER, nullptr, nullptr), 1);
    EXPECT_TRUE(dec->skipLoopFilter());
}

TEST(ControlCodes, CodesThatReadOrWriteTheValueRefuseNull) {
    VCodecPtr v = makeVCodec();
    XVCodecPtr x = makeXVCodec();
    for (int32_t code : {CTRL_GET_WIDTH, CTRL_GET_HEIGHT, CTRL_FRAME_RECORD, CTRL_USE_SIZE,
                         CTRL_SIZE_WIDTH, CTRL_SIZE_HEIGHT, CTRL_ONE_PICTURE}) {
        EXPECT_EQ(v->control(code, nullptr, nullptr), 0) << code;
        // For this class only the two size queries and CTRL_FRAME_RECORD are put to the test here;
        // it refuses the other codes in the list with a value too.
        EXPECT_EQ(x->control(code, nullptr, nullptr), 0) << code;
    }
}

// The skip switch is never cleared; close and open leave it on.
TEST(ControlCodes, SkipLoopFilterSurvivesCloseAndOpen) {
    VCodecPtr v = makeVCodec();
    H265Dec* dec = static_cast<H265Dec*>(v.get());
    // Set while the object is closed, so the switch has to outlast the engine, which each open()
    // replaces.
    ASSERT_EQ(v->control(CTRL_SKIP_LOOP_FILTER, nullptr, nullptr), 1);
    ASSERT_EQ(openVCodec(v.get()), 1);
    ASSERT_EQ(v->close(), 1);
    ASSERT_EQ(openVCodec(v.get()), 1);
    EXPECT_TRUE(dec->skipLoopFilter());
}

// The luma-only switch holds nothing between calls: refused calls after it
// stay refused as without it, and the next good call decodes as usual.
TEST(ControlCodes, LumaOnlyLeavesCallsAsTheyWere) {
    const SingleStream s;
    VCodecPtr v = makeVCodec();
    const Bytes three = {0x00, 0x00, 0x01};
    const Bytes four = {0x00, 0x00, 0x00, 0x01};

    ASSERT_EQ(v->control(CTRL_LUMA_ONLY, nullptr, nullptr), 1);
    EXPECT_EQ(v->decode(four.data(), 4, 0, 0), 0); // closed
    ASSERT_EQ(openVCodec(v.get()), 1);
    EXPECT_EQ(v->decode(three.data(), 3, 0, 0), 0);
    EXPECT_EQ(v->decode(nullptr, 16, 0, 0), 0);
    // Succeeds although no NAL unit follows the start code: input without a picture is not an
    // error.
    EXPECT_EQ(v->decode(four.data(), 4, 0, 0), 1);

    ASSERT_EQ(v->control(CTRL_LUMA_ONLY, nullptr, nullptr), 1);
    EXPECT_EQ(v->decode(s.inputs[0].data(), static_cast<int32_t>(s.inputs[0].size()), 0, 0), 1);
}

TEST(DecodeArguments, ShortOrMissingInputIsRefused) {
    VCodecPtr v = makeVCodec();
    XVCodecPtr x = makeXVCodec();
    ASSERT_EQ(openVCodec(v.get()), 1);
    ASSERT_EQ(openXVCodec(x.get()), 1);
    const Bytes three = {0x00, 0x00, 0x01};
    const Bytes four = {0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(v->decode(three.data(), 3, 0, 0), 0);
    EXPECT_EQ(v->decode(nullptr, 4, 0, 0), 0);
    EXPECT_EQ(v->decode(four.data(), -1, 0, 0), 0);
    EXPECT_EQ(v->decode(four.data(), 4, 0, 0), 1);
    EXPECT_EQ(decodeSync(x.get(), three).result, 0);
    EXPECT_EQ(decodeSync(x.get(), four).result, 1);
    uint8_t* picture = nullptr;
    int32_t size = 0;
    // Called directly, since decodeSync() takes its pointer and size from a Bytes and cannot pair
    // null with a size of 4.
    EXPECT_EQ(x->decode(nullptr, 4, &picture, &size), 0);
}

struct CapacityCase {
    const char* name;
    int32_t width;
    int32_t height;
    bool representable;
    size_t capacity;
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const CapacityCase& c, std::ostream* os) {
    *os << c.name;
}

class AnnouncedCapacity : public ::testing::TestWithParam<CapacityCase> {};

// 102x76 rounds up to 13 by 10 blocks: 130 * 96 + 64 = 12544. The limit lies between two
// neighbours: 65536x21840 needs 8192 * 2730 * 96 + 64 = 2146959424, just below 2^31 = 2147483648,
// while 65536x21848 has 2731 rows of blocks, would need 2147745856 and is refused.
TEST_P(AnnouncedCapacity, Computed) {
    const CapacityCase& c = GetParam();
    size_t capacity = 0;
    ASSERT_EQ(announcedCapacity(c.width, c.height, &capacity), c.representable);
    if (c.representable) {
        EXPECT_EQ(capacity, c.capacity);
    }
}

// Capacities worked out by hand: ceil(w/8) * ceil(h/8) * 96 + 64.
INSTANTIATE_TEST_SUITE_P(Sizes, AnnouncedCapacity,
                         ::testing::Values(CapacityCase{"Odd102x76", 102, 76, true, 12544},
                                           CapacityCase{"Even128x96", 128, 96, true, 18496},
                                           CapacityCase{"OneByOne", 1, 1, true, 160},
                                           CapacityCase{"Zero", 0, 0, true, 64},
                                           CapacityCase{"LargestUnder2GiB", 65536, 21840, true,
                                                        2146959424u},
                                           CapacityCase{"JustOver2GiB", 65536, 21848, false, 0},
                                           CapacityCase{"Huge", 46341, 46341, false, 0},
                                           CapacityCase{"Max", INT32_MAX, INT32_MAX, false, 0},
                                           CapacityCase{"MaxWidthOnly", INT32_MAX, 8, false, 0},
                                           CapacityCase{"NegativeWidth", -8, 96, false, 0},
                                           CapacityCase{"NegativeHeight", 128, -1, false, 0},
                                           CapacityCase{"MinWidth", INT32_MIN, 96, false, 0}),
                         [](const ::testing::TestParamInfo<CapacityCase>& info) {
                             return std::string(info.param.name);
                         });

// The size controls only store numbers; open() turns them into a buffer, and only if CTRL_USE_SIZE
// is on at that time. Otherwise it allocates a fixed capacity of 6144064 bytes.
TEST(BufferCapacity, FollowsTheSizeControlsAtOpen) {
    VCodecPtr v = makeVCodec();
    H265Dec* dec = static_cast<H265Dec*>(v.get());
    ASSERT_EQ(setControl(v.get(), CTRL_SIZE_WIDTH, 102), 1);
    ASSERT_EQ(setControl(v.get(), CTRL_SIZE_HEIGHT, 76), 1);
    ASSERT_EQ(openVCodec(v.get()), 1);
    EXPECT_EQ(dec->capacity(), 6144064u); // CTRL_USE_SIZE still 0

    ASSERT_EQ(setControl(v.get(), CTRL_USE_SIZE, 1), 1);
    EXPECT_EQ(dec->capacity(), 6144064u); // only the next open reads it
    // Reopening without close() swaps the buffer for one of the announced size, 13 * 10 * 96 + 64
    // bytes, so the capacity can shrink.
    ASSERT_EQ(openVCodec(v.get()), 1);
    EXPECT_EQ(dec->capacity(), 12544u);
    ASSERT_EQ(v->close(), 1);
    EXPECT_EQ(dec->capacity(), 0u);

    XVCodecPtr x = makeXVCodec();
    ASSERT_EQ(openXVCodec(x.get()), 1);
    EXPECT_EQ(static_cast<CH265Dec*>(x.get())->capacity(), 6144064u);
}

struct RefusedSize {
    int32_t width;
    int32_t height;
};

class RefusedAnnouncedSize : public ::testing::TestWithParam<RefusedSize> {};

// A refused size leaves the object closed, even one that was open.
TEST_P(RefusedAnnouncedSize, OpenFailsAndLeavesTheObjectClosed) {
    VCodecPtr v = makeVCodec();
    H265Dec* dec = static_cast<H265Dec*>(v.get());
    // Opened with the default capacity first, so that the failing open() below has an open object
    // to close.
    ASSERT_EQ(openVCodec(v.get()), 1);
    // The controls take these numbers and return 1, even for negative sizes; the check comes at
    // open().
    ASSERT_EQ(setControl(v.get(), CTRL_USE_SIZE, 1), 1);
    ASSERT_EQ(setControl(v.get(), CTRL_SIZE_WIDTH, GetParam().width), 1);
    ASSERT_EQ(setControl(v.get(), CTRL_SIZE_HEIGHT, GetParam().height), 1);
    EXPECT_EQ(openVCodec(v.get()), 0);
    // Three signs of a closed object: no buffer, nothing for close() to do, and decode() refusing
    // an input that an open object accepts.
    EXPECT_EQ(dec->capacity(), 0u);
    EXPECT_EQ(v->close(), 0);
    const Bytes four = {0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(v->decode(four.data(), 4, 0, 0), 0);
}

// 46341 is the smallest positive number whose square, 2147488281, exceeds INT32_MAX, so a product
// held in 32 bits would overflow. Two negative sides, as in the INT32_MIN pair, multiply to a
// positive number, so each side needs its own sign check.
INSTANTIATE_TEST_SUITE_P(Sizes, RefusedAnnouncedSize,
                         ::testing::Values(RefusedSize{-16, 96}, RefusedSize{128, -9},
                                           RefusedSize{INT32_MAX, INT32_MAX},
                                           RefusedSize{46341, 46341},
                                           RefusedSize{INT32_MIN, INT32_MIN}));

} // namespace
} // namespace oskelt_test
