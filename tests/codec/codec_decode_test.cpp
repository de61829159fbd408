// Real streams through both decoder objects, picture by picture against
// plain libavcodec decoding the same stream.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/H265Dec.h"
#include "codec_objects.h"

using namespace oskelt; // the library's internal names

namespace oskelt_test {
namespace {

// One row feeds both the callback and the synchronous suite. The size is what the decoder must
// report and what the expected byte count is computed from; `reorders` decides how strictly the
// tests tie a picture to the call that coded it.
struct StreamCase {
    const char* file;
    int32_t width; // after the conformance window
    int32_t height;
    bool reorders; // reorder limit above 0: pictures are held back
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// namespace as StreamCase.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.file;
}

// odd.hevc is the case whose chroma planes have odd sides: 102x78 luma gives 51x39 chroma, which
// shows up any rounding or stride padding that the multiples of 16 would hide.
const StreamCase kStreams[] = {
    {"single.hevc", 128, 96, false},       {"slices.hevc", 128, 96, false},
    {"wpp.hevc", 128, 96, false},          {"odd.hevc", 102, 78, false},
    {"bframes1.hevc", 128, 96, true},      {"bframes2.hevc", 128, 96, true},
    {"lowdelay640.hevc", 640, 480, false}, {"intra1080.hevc", 1920, 1080, false},
};

// Test names may not contain a dot, so the file name is cut at the first one: "single.hevc"
// becomes "single". Two streams that differ only after that dot would clash.
std::string streamName(const ::testing::TestParamInfo<StreamCase>& info) {
    const std::string file = info.param.file;
    return file.substr(0, file.find('.'));
}

// `value` travels with the input and comes back with the pictures that the call delivers, which is
// how the tests tell which call handed a picture out.
int32_t decodeV(VCodec* codec, const Bytes& input, int32_t value) {
    return codec->decode(input.data(), static_cast<int32_t>(input.size()), value, 0);
}

// Full-size luma plus two chroma planes of a quarter each. Multiplying before dividing keeps the
// result exact for even areas: 102 * 78 * 3 / 2 = 11,934 and 128 * 96 * 3 / 2 = 18,432.
int32_t planeBytes(int32_t width, int32_t height) {
    return width * height * 3 / 2;
}

// Drain calls carry values from here on.
constexpr int32_t kDrainValue = 1000;

class CallbackDecoding : public ::testing::TestWithParam<StreamCase> {};

// One decode call per access unit, then empty units until nothing more
// comes out: every picture of the stream, in the reference's order.
TEST_P(CallbackDecoding, EveryPictureMatchesTheReference) {
    const StreamCase& c = GetParam();
    const Bytes stream = loadFixture(std::string("streams/") + c.file);
    // The reference decodes the whole stream up front, so its list is already in output order and
    // can be compared with the recorder's by index.
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<Bytes> inputs = accessUnitInputs(stream);
    ASSERT_FALSE(expected.empty());

    VCodecPtr codec = makeVCodec();
    // Declared after the codec, so it is destroyed first, while the object it was given still
    // exists. The second argument says whether pictures start with a FrameRecord; here they don't.
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    for (size_t k = 0; k < inputs.size(); ++k) {
        const size_t before = recorder.pictures.size();
        // The call's index serves as its value, so without reordering picture i must come back
        // carrying i.
        ASSERT_EQ(decodeV(codec.get(), inputs[k], static_cast<int32_t>(k)), 1) << "call " << k;
        const size_t delivered = recorder.pictures.size() - before;
        // Without reordering each call delivers the picture it codes; with
        // it, a call finishes one picture and so hands out at most one.
        if (c.reorders) {
            EXPECT_LE(delivered, 1u) << "call " << k;
        } else {
            EXPECT_EQ(delivered, 1u) << "call " << k;
        }
        if (k == 0 && c.reorders) {
            EXPECT_EQ(delivered, 0u) << "the first picture must wait";
        }
    }
    // The limit is one above the expected count so that a surplus picture is recorded and fails
    // the size check below, while the loop still ends. With 4 pictures expected and all delivered,
    // one drain call that adds nothing breaks out; a fifth picture stops the loop instead.
    for (int32_t j = 0; recorder.pictures.size() < expected.size() + 1; ++j) {
        const size_t before = recorder.pictures.size();
        ASSERT_EQ(decodeV(codec.get(), drainInput(), kDrainValue + j), 1);
        if (recorder.pictures.size() == before)
            break;
    }

    ASSERT_EQ(recorder.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const CallbackPicture& got = recorder.pictures[i];
        // Holds the table to the reference decoder as well, so a wrong size in kStreams shows up
        // here and isn't taken for a fault of the codec.
        EXPECT_EQ(expected[i].width, c.width);
        EXPECT_EQ(expected[i].height, c.height);
        EXPECT_EQ(got.reportedWidth, c.width);
        EXPECT_EQ(got.reportedHeight, c.height);
        EXPECT_EQ(got.size, planeBytes(c.width, c.height));
        EXPECT_EQ(got.fifth, 0);
        // With reordering a picture carries the value of the later call that released it, possibly
        // a drain value of 1000 or more, so its index can't be predicted this simply.
        if (!c.reorders) {
            EXPECT_EQ(got.value, static_cast<int32_t>(i));
        }
        // One buffer for every picture.
        EXPECT_EQ(got.buffer, recorder.pictures[0].buffer);
        // Comparing inside EXPECT_TRUE makes a mismatch print the expression and not the planes'
        // contents.
        EXPECT_TRUE(got.picture.planes == expected[i].planes);
    }
}

// Each stream becomes a test of its own, with streamName's result as the last part of its name.
INSTANTIATE_TEST_SUITE_P(Streams, CallbackDecoding, ::testing::ValuesIn(kStreams), streamName);

class SyncDecoding : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SyncDecoding, EveryPictureMatchesTheReference) {
    const StreamCase& c = GetParam();
    const Bytes stream = loadFixture(std::string("streams/") + c.file);
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<Bytes> inputs = accessUnitInputs(stream);
    ASSERT_FALSE(expected.empty());

    XVCodecPtr codec = makeXVCodec();
    ASSERT_EQ(openXVCodec(codec.get()), 1);
    std::vector<ReferencePicture> got;
    std::vector<const uint8_t*> buffers;
    // Copies each picture out as soon as it is delivered. The object hands out the same buffer
    // every time, as the check on `buffers` below demands, so pointers kept until the end would
    // all show the last picture.
    auto take = [&](const SyncResult& r) {
        EXPECT_EQ(r.size, planeBytes(c.width, c.height));
        EXPECT_EQ(getControl(codec.get(), CTRL_GET_WIDTH), c.width);
        EXPECT_EQ(getControl(codec.get(), CTRL_GET_HEIGHT), c.height);
        // The size comes from the object's controls, as a caller of this interface would get it,
        // since the synchronous call itself reports only a pointer and a byte count.
        got.push_back(packedPicture(r.picture, getControl(codec.get(), CTRL_GET_WIDTH),
                                    getControl(codec.get(), CTRL_GET_HEIGHT)));
        buffers.push_back(r.picture);
    };
    for (size_t k = 0; k < inputs.size(); ++k) {
        const SyncResult r = decodeSync(codec.get(), inputs[k]);
        ASSERT_EQ(r.result, 1) << "call " << k;
        // A reordering stream may deliver nothing for a call, and that is still a success; only
        // `result` must be 1 there.
        if (!c.reorders) {
            EXPECT_TRUE(r.delivered) << "call " << k;
        }
        if (r.delivered)
            take(r);
    }
    // Same limit as in the callback test: one picture too many is let in so that the size check
    // can fail on it, and a drain call without a picture ends the loop.
    while (got.size() < expected.size() + 1) {
        const SyncResult r = decodeSync(codec.get(), drainInput());
        ASSERT_EQ(r.result, 1);
        if (!r.delivered)
            break;
        take(r);
    }

    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(buffers[i], buffers[0]);
        EXPECT_TRUE(got[i].planes == expected[i].planes);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SyncDecoding, ::testing::ValuesIn(kStreams), streamName);

// A whole stream in one call: every picture it finishes is delivered within
// the call, in order.
TEST(WholeStreamInOneCall, CallbackGetsEveryPicture) {
    const Bytes stream = loadFixture("streams/single.hevc");
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    // Pins the stream to more than one picture; with a single one the test couldn't show that
    // several are delivered within one call.
    ASSERT_EQ(expected.size(), 4u);
    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ASSERT_EQ(decodeV(codec.get(), stream, 7), 1);
    ASSERT_EQ(recorder.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // All four pictures come from the one call, so they share its value.
        EXPECT_EQ(recorder.pictures[i].value, 7);
        EXPECT_TRUE(recorder.pictures[i].picture.planes == expected[i].planes) << i;
    }
}

TEST(WholeStreamInOneCall, SyncReportsTheLastPicture) {
    const Bytes stream = loadFixture("streams/single.hevc");
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    XVCodecPtr codec = makeXVCodec();
    ASSERT_EQ(openXVCodec(codec.get()), 1);
    const SyncResult r = decodeSync(codec.get(), stream);
    ASSERT_EQ(r.result, 1);
    ASSERT_TRUE(r.delivered);
    // The synchronous call has room to report just one picture, so of the four finished here the
    // caller sees the last, expected[3]; the earlier ones can't be fetched afterwards.
    EXPECT_TRUE(packedPicture(r.picture, 128, 96).planes == expected.back().planes);
}

// A plain TEST may share this suite name with the parameterised fixture above, because the
// instantiated tests are registered under "Streams/SyncDecoding".
TEST(SyncDecoding, NoPictureLeavesTheOutParametersAlone) {
    const std::vector<NalUnit> units = splitAnnexB(loadFixture("streams/single.hevc"));
    ASSERT_GE(units.size(), 3u);
    const Bytes parameterSets = joinAnnexB({units[0], units[1], units[2]});
    // The three units must hold no slice, or the call could finish a picture. This checks the
    // third, the one nearest the first slice.
    ASSERT_FALSE(units[2].isVcl());
    XVCodecPtr codec = makeXVCodec();
    ASSERT_EQ(openXVCodec(codec.get()), 1);
    const SyncResult r = decodeSync(codec.get(), parameterSets);
    // Result 1 means the input was accepted, not that a picture came out; callers have to look at
    // the two separately.
    EXPECT_EQ(r.result, 1);
    EXPECT_FALSE(r.delivered);
}

struct RecordCase {
    const char* file;
    int32_t width;
    int32_t height;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.file;
}

class FrameRecordLayout : public ::testing::TestWithParam<RecordCase> {
protected:
    // The record sits at the start of the buffer and the luma plane 64 bytes in; the planes follow
    // each other without padding. For 128x96, U starts at 64 + 12,288 = 12,352 and V at 12,352 +
    // 3,072 = 15,424. For 102x78 the chroma stride is 51, and V follows U by 102 * 78 / 4 = 1,989
    // bytes, which is 51 * 39.
    void expectRecord(const FrameRecord& record, const uint8_t* buffer) {
        const RecordCase& c = GetParam();
        EXPECT_EQ(record.planeY, buffer + 64);
        EXPECT_EQ(record.planeU, record.planeY + c.width * c.height);
        EXPECT_EQ(record.planeV, record.planeU + c.width * c.height / 4);
        EXPECT_EQ(record.strideY, c.width);
        EXPECT_EQ(record.strideU, c.width / 2);
        EXPECT_EQ(record.strideV, c.width / 2);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
        EXPECT_EQ(record.reservedZero, 0);
        EXPECT_EQ(record.reservedOne, 1);
    }
};

// The switch applies from the next picture: off, on, off again.
TEST_P(FrameRecordLayout, CallbackPictures) {
    const RecordCase& c = GetParam();
    const Bytes stream = loadFixture(std::string("streams/") + c.file);
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<Bytes> inputs = accessUnitInputs(stream);
    // The loop indexes three inputs directly, one for each position of the switch.
    ASSERT_GE(inputs.size(), 3u);

    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    for (int32_t k = 0; k < 3; ++k) {
        const bool on = k == 1;
        ASSERT_EQ(setControl(codec.get(), CTRL_FRAME_RECORD, on ? 1 : 0), 1);
        // Kept in step with the switch and set before decoding, because the callback runs inside
        // the decode call and the recorder must know by then whether a record leads the buffer.
        recorder.setExpectRecord(on);
        ASSERT_EQ(decodeV(codec.get(), inputs[k], k), 1);
        ASSERT_EQ(recorder.pictures.size(), static_cast<size_t>(k + 1));
        const CallbackPicture& got = recorder.pictures.back();
        SCOPED_TRACE("picture " + std::to_string(k));
        if (on) {
            expectRecord(got.record, got.buffer);
        }
        // The size counts the planes alone: it stays 18,432 for 128x96 whether or not the 64 bytes
        // of record space precede them.
        EXPECT_EQ(got.size, planeBytes(c.width, c.height));
        EXPECT_TRUE(got.picture.planes == expected[k].planes);
    }
}

TEST_P(FrameRecordLayout, SyncPictures) {
    const RecordCase& c = GetParam();
    const Bytes stream = loadFixture(std::string("streams/") + c.file);
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<Bytes> inputs = accessUnitInputs(stream);

    XVCodecPtr codec = makeXVCodec();
    ASSERT_EQ(openXVCodec(codec.get()), 1);
    // Here the switch is set after opening, and the very first picture must already carry the
    // record.
    ASSERT_EQ(setControl(codec.get(), CTRL_FRAME_RECORD, 1), 1);
    const SyncResult r = decodeSync(codec.get(), inputs[0]);
    ASSERT_EQ(r.result, 1);
    ASSERT_TRUE(r.delivered);
    FrameRecord record;
    // Copied out because the buffer is plain bytes: reading it through a FrameRecord pointer would
    // depend on alignment and aliasing rules that memcpy avoids.
    std::memcpy(&record, r.picture, sizeof record);
    expectRecord(record, r.picture);
    EXPECT_EQ(r.size, planeBytes(c.width, c.height));
    // The planes are read from planeY, since with the switch on r.picture points at the record and
    // not at the luma.
    EXPECT_TRUE(packedPicture(record.planeY, c.width, c.height).planes == expected[0].planes);
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameRecordLayout,
                         ::testing::Values(RecordCase{"single.hevc", 128, 96},
                                           RecordCase{"odd.hevc", 102, 78}),
                         [](const ::testing::TestParamInfo<RecordCase>& info) {
                             const std::string file = info.param.file;
                             return file.substr(0, file.find('.'));
                         });

// Three units: the slice of picture 1, a unit with its forbidden bit set,
// the slice of picture 2. Had the third been fed (or the input ended as if
// it had succeeded), picture 1 would have been finished and delivered.
class EngineError : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<NalUnit> units = splitAnnexB(loadFixture("streams/single.hevc"));
        std::vector<NalUnit> first;
        std::vector<NalUnit> slices;
        for (const NalUnit& unit : units) {
            // This test must come before the one that fills `slices`: the first slice is then
            // still added to `first`, and everything after it is left out. In the other order the
            // first picture would consist of its leading units without any slice, and nothing
            // would be delivered for it.
            if (slices.empty())
                first.push_back(unit);
            if (unit.isVcl())
                slices.push_back(unit);
        }
        // slices[2] is used below. A fatal failure in SetUp also keeps the test body from running
        // on half-filled inputs.
        ASSERT_GE(slices.size(), 3u);
        firstPicture = joinAnnexB(first);
        threeUnits = joinAnnexB({slices[1], NalUnit{{0x80, 0x01, 0xaa, 0xbb}}, slices[2]});
    }

    Bytes firstPicture;
    Bytes threeUnits;
};

TEST_F(EngineError, CallbackObjectStopsAndReports) {
    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ASSERT_EQ(decodeV(codec.get(), firstPicture, 0), 1);
    // The good picture first puts the object in a working state and gives the baseline of one for
    // the count after the error.
    ASSERT_EQ(recorder.pictures.size(), 1u);

    // The switch is accepted ahead of the failing call as well, and must not alter how the error
    // is reported.
    ASSERT_EQ(codec->control(CTRL_LUMA_ONLY, nullptr, nullptr), 1);
    ::testing::internal::CaptureStderr();
    // Capturing begins right before this call and ends right after it, so the exact comparison
    // below sees only what this call writes.
    const int32_t result = decodeV(codec.get(), threeUnits, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "Error while decoding frame \n");
    // Still the one picture from before: the slice ahead of the bad unit was fed, yet its picture
    // is not handed out by the failing call.
    EXPECT_EQ(recorder.pictures.size(), 1u);
}

TEST_F(EngineError, SyncObjectStopsSilently) {
    XVCodecPtr codec = makeXVCodec();
    ASSERT_EQ(openXVCodec(codec.get()), 1);
    ASSERT_TRUE(decodeSync(codec.get(), firstPicture).delivered);

    ::testing::internal::CaptureStderr();
    const SyncResult r = decodeSync(codec.get(), threeUnits);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The return value is the only sign of the error here. The callback object writes a line to
    // standard error for the same input; this one must write none.
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(err, "");
}

// `sizeWidth` and `sizeHeight` are what the test announces, not the stream's real size; `fits` is
// the outcome expected for every picture of the stream.
struct AnnouncedCase {
    const char* name;
    const char* file;
    int32_t sizeWidth;
    int32_t sizeHeight;
    bool frameRecord;
    bool fits;
};

// Named in test output; the default printer would dump padding bytes.
void PrintTo(const AnnouncedCase& c, std::ostream* os) {
    *os << c.name;
}

class AnnouncedSize : public ::testing::TestWithParam<AnnouncedCase> {};

// A picture larger than the announced size is dropped and its call fails;
// it is never written past the buffer (the sanitizer build would see it).
TEST_P(AnnouncedSize, PicturesFitOrAreDropped) {
    const AnnouncedCase& c = GetParam();
    const Bytes stream = loadFixture(std::string("streams/") + c.file);
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    const std::vector<Bytes> inputs = accessUnitInputs(stream);

    VCodecPtr codec = makeVCodec();
    // The recorder and the CTRL_FRAME_RECORD switch below must get the same flag, or the recorder
    // would look for the planes in the wrong place.
    CallbackRecorder recorder(codec.get(), c.frameRecord);
    ASSERT_EQ(setControl(codec.get(), CTRL_USE_SIZE, 1), 1);
    ASSERT_EQ(setControl(codec.get(), CTRL_SIZE_WIDTH, c.sizeWidth), 1);
    ASSERT_EQ(setControl(codec.get(), CTRL_SIZE_HEIGHT, c.sizeHeight), 1);
    ASSERT_EQ(setControl(codec.get(), CTRL_FRAME_RECORD, c.frameRecord ? 1 : 0), 1);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    // All inputs are sent even when the first fails: an oversized picture must fail its own call
    // each time, not only once.
    for (size_t k = 0; k < inputs.size(); ++k)
        EXPECT_EQ(decodeV(codec.get(), inputs[k], 0), c.fits ? 1 : 0) << "call " << k;

    // Dropped pictures must leave no trace: no callback, and a reported size still at 0, as it
    // would be before any picture. There is nothing left to compare, so the test ends here.
    if (!c.fits) {
        EXPECT_TRUE(recorder.pictures.empty());
        EXPECT_EQ(getControl(codec.get(), CTRL_GET_WIDTH), 0);
        EXPECT_EQ(getControl(codec.get(), CTRL_GET_HEIGHT), 0);
        return;
    }
    ASSERT_EQ(recorder.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(recorder.pictures[i].picture.planes == expected[i].planes) << i;
}

// Sizes are rounded up to blocks of 8x8, with 64 bytes added for the record. Announcing 102x76
// gives 104 * 80 * 3 / 2 + 64 = 12,544 bytes, and 128x88 gives 16,960, both short of 18,432.
// Announcing 102x78 also gives 12,544, which holds odd.hevc's 11,934 + 64 = 11,998.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AnnouncedSize,
    ::testing::Values(
        // 13 x 10 blocks: 12,544 bytes for a 128x96 picture of 18,432.
        AnnouncedCase{"LargerThanAnnounced", "single.hevc", 102, 76, false, false},
        AnnouncedCase{"OneBlockRowShort", "single.hevc", 128, 88, false, false},
        // 18,432 + 64 bytes: exactly full with the FrameRecord header.
        AnnouncedCase{"ExactlyFull", "single.hevc", 128, 96, true, true},
        AnnouncedCase{"RoundedUpToEven", "odd.hevc", 102, 78, true, true}),
    [](const ::testing::TestParamInfo<AnnouncedCase>& info) {
        return std::string(info.param.name);
    });

TEST(SkipLoopFilter, PicturesMatchAnUnfilteredReference) {
    const Bytes stream = loadFixture("streams/single.hevc");
    ReferenceOptions unfiltered;
    unfiltered.skipLoopFilter = true;
    const std::vector<ReferencePicture> expected = referenceDecode(stream, unfiltered);
    const std::vector<ReferencePicture> filtered = referenceDecode(stream);
    ASSERT_EQ(expected.size(), filtered.size());
    // Guards the test itself: if filtered and unfiltered decodes were equal, the comparison at the
    // end would pass even with a switch that did nothing.
    bool differs = false;
    for (size_t i = 0; i < expected.size(); ++i)
        differs = differs || expected[i].planes != filtered[i].planes;
    ASSERT_TRUE(differs) << "the stream's filters change nothing; the test shows nothing";

    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(codec->control(CTRL_SKIP_LOOP_FILTER, nullptr, nullptr), 1);
    // Set once, for good: close and open don't clear it.
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ASSERT_EQ(codec->close(), 1);
    // The recorder was registered before the first open and is not set again, so the final count
    // also shows that the callback survives close and open.
    ASSERT_EQ(openVCodec(codec.get()), 1);
    for (const Bytes& input : accessUnitInputs(stream))
        ASSERT_EQ(decodeV(codec.get(), input, 0), 1);
    ASSERT_EQ(recorder.pictures.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(recorder.pictures[i].picture.planes == expected[i].planes) << i;
}

// The luma-only switch is accepted and changes nothing: a picture decoded
// after it, on every input or on every other one (alpha pictures alternate
// with colour pictures), has every plane of the reference decode.
TEST(LumaOnly, PicturesAreTheReferenceWhateverTheSwitch) {
    const Bytes stream = loadFixture("streams/single.hevc");
    const std::vector<ReferencePicture> expected = referenceDecode(stream);
    // A step of 1 switches before every input, a step of 2 before inputs 0 and 2 of the stream's
    // four.
    for (size_t every : {size_t(1), size_t(2)}) {
        SCOPED_TRACE("switch before every " + std::to_string(every) + " input(s)");
        // A fresh object for each step, so that no switch from the previous round can carry over.
        VCodecPtr codec = makeVCodec();
        CallbackRecorder recorder(codec.get(), false);
        ASSERT_EQ(openVCodec(codec.get()), 1);
        const std::vector<Bytes> inputs = accessUnitInputs(stream);
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (k % every == 0) {
                ASSERT_EQ(codec->control(CTRL_LUMA_ONLY, nullptr, nullptr), 1);
            }
            ASSERT_EQ(decodeV(codec.get(), inputs[k], 0), 1);
        }
        ASSERT_EQ(recorder.pictures.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(recorder.pictures[i].picture.planes == expected[i].planes) << i;
        }
    }
}

// In a stream that holds pictures back, an empty unit hands one out; an
// input of exactly four bytes feeds nothing, so it hands out none.
TEST(HeldBackPictures, FourBytesFeedNothingAnEmptyUnitDrains) {
    const std::vector<Bytes> inputs = accessUnitInputs("bframes1.hevc");
    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ASSERT_EQ(decodeV(codec.get(), inputs[0], 0), 1);
    ASSERT_EQ(decodeV(codec.get(), inputs[1], 1), 1);
    // Two inputs but one picture: the other is now held back, which is what the rest of the test
    // relies on.
    ASSERT_EQ(recorder.pictures.size(), 1u);

    // A bare start code with no unit behind it. The call succeeds but, unlike the drain input,
    // must not push the waiting picture out.
    const Bytes four = {0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(decodeV(codec.get(), four, 2), 1);
    EXPECT_EQ(recorder.pictures.size(), 1u);
    EXPECT_EQ(decodeV(codec.get(), drainInput(), 3), 1);
    ASSERT_EQ(recorder.pictures.size(), 2u);
    // The picture was coded by one of the first two calls, yet it carries the value of the drain
    // call that released it.
    EXPECT_EQ(recorder.pictures[1].value, 3);
}

TEST(HeldBackPictures, EmptyUnitWithoutReorderingHandsOutNothing) {
    const std::vector<Bytes> inputs = accessUnitInputs("single.hevc");
    VCodecPtr codec = makeVCodec();
    CallbackRecorder recorder(codec.get(), false);
    ASSERT_EQ(openVCodec(codec.get()), 1);
    ASSERT_EQ(decodeV(codec.get(), inputs[0], 0), 1);
    // The only picture fed is already out, so the drain call below has nothing to release; it must
    // still return 1 and must not deliver that picture twice.
    ASSERT_EQ(recorder.pictures.size(), 1u);
    EXPECT_EQ(decodeV(codec.get(), drainInput(), 1), 1);
    EXPECT_EQ(recorder.pictures.size(), 1u);
}

} // namespace
} // namespace oskelt_test
