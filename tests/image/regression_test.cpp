// Every file in fixtures/regressions/ (hostile files made by hand and inputs
// that fuzzing found) through the whole public path: Oskelt files are parsed,
// given a decoder, decoded frame by frame in every pixel format at their own
// and at a scaled size, forwards and backwards, queried and destroyed; HEVC
// streams go through both decoder objects. Every status must come from the
// documented table and no byte outside the caller's buffers may change; the
// sanitizer build catches every other memory fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <OskeltDec/OskeltCodec.h>
#include <OskeltDec/OskeltDec.h>

#include "support/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;

// Runs the stored regression files through the public API and checks statuses, buffer bounds and
// returned pointers rather than picture content. The directory listing becomes gtest parameters,
// one test per file. For an image, the test parses the header, creates a decoder and drives it
// through ImageRun, with queries before and after a long series of frame requests. For a stream,
// unitCuts chooses the pieces, and both codec objects are fed them, one delivering pictures by
// callback and the other through out-parameters. In both parts the decoder is created first and
// released last, after the final use of it.
std::vector<std::string> regressionFiles(const std::string& extension) {
    std::vector<std::string> names;
    const fs::path dir = fs::path(OSKELT_FIXTURE_DIR) / "regressions";
    // directory_iterator throws on a missing directory, and this function runs while gtest
    // registers its tests. An empty list lets the program start, and the last test then reports
    // the missing files.
    if (!fs::is_directory(dir))
        return names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Directory iteration has no defined order; sorting keeps the test order the same on each
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> regressionBytes(const std::string& name) {
    return oskelt_test::readFile(oskelt_test::fixturePath("regressions/" + name));
}

// gtest accepts only letters, digits and underscores in a test name, so "cut-map.oskelt" becomes
// "cut_map". Names must stay unique within a suite: two files that differ only in punctuation
// would collide.
std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.rfind('.'));
    for (char& c : name) {
        // isalnum is undefined for negative values, which a plain char above 0x7F can be.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// The caller's buffer with guard bytes on both sides.
class GuardedBuffer {
public:
    // Holds 64 fill bytes, the caller's area and 64 more. A 33x17 RGBA request of 2244 bytes thus
    // allocates 2372, and data() points at byte 64.
    explicit GuardedBuffer(size_t size) : bytes_(size + 2 * kGuard, kFill) {}
    uint8_t* data() { return bytes_.data() + kGuard; }
    bool guardsIntact() const {
        return std::all_of(bytes_.begin(), bytes_.begin() + kGuard,
                           [](uint8_t b) { return b == kFill; }) &&
               std::all_of(bytes_.end() - kGuard, bytes_.end(),
                           [](uint8_t b) { return b == kFill; });
    }
    // Unlike guardsIntact, this covers the caller's area as well, for requests that may not write
    // at all.
    bool untouched() const {
        return std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b == kFill; });
    }

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kFill = 0xE7;
    std::vector<uint8_t> bytes_;
};

bool hasLayout(PixelFormat format) {
    return format == I420 || format == RGB24 || format == BGR24 || format == RGBA ||
           format == BGRA || format == RGBAPremultiplied;
}

size_t requestBytes(PixelFormat format, int32_t w, int32_t h) {
    // I420 rounds both sides up to even numbers: 33x17 counts as 34x18 and needs 34 * 18 * 3 / 2 =
    // 918 bytes. Converting to size_t before multiplying keeps large images from overflowing 32
    // bits.
    if (format == I420)
        return size_t(w + 1) / 2 * 2 * (size_t(h + 1) / 2 * 2) * 3 / 2;
    if (format == RGB24 || format == BGR24)
        return size_t(w) * size_t(h) * 3;
    if (hasLayout(format))
        return size_t(w) * size_t(h) * 4;
    return 16; // nothing may be written
}

const std::set<int32_t> kParseStatuses = {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT,
                                          STATUS_UNSUPPORTED, STATUS_TRUNCATED};
// Positioning on a frame does not look at a pixel format and decodes nothing, so unsupported and
// decode failed are absent. The delay and extension block queries are held to the same set.
const std::set<int32_t> kSeekStatuses = {STATUS_OK, STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT,
                                         STATUS_TRUNCATED};
const std::set<int32_t> kDecodeStatuses = {
    STATUS_OK,          STATUS_INVALID_REQUEST, STATUS_BAD_FORMAT,
    STATUS_UNSUPPORTED, STATUS_DECODE_FAILED,   STATUS_TRUNCATED};
// An invalid request is left out because the calls below pass a decoder and an out-pointer that
// are not null.
const std::set<int32_t> kColorMapStatuses = {STATUS_OK, STATUS_BAD_FORMAT, STATUS_UNSUPPORTED,
                                             STATUS_TRUNCATED};
// PIXEL_FORMAT_NONE, 7 and -1 have no layout; they check that such a request is refused without a
// write.
const PixelFormat kFormats[] = {
    I420, RGB24, BGR24, RGBA, BGRA, PIXEL_FORMAT_NONE, RGBAPremultiplied, 7, -1};
// Requests at the image's own size only up to this many pixels; larger
// images are decoded at the scaled size alone.
constexpr int64_t kMaxNativePixels = int64_t(4) << 20;
// Bounds the run time: 24 frames give 24 + 2 + 24 = 50 requests, times 9 formats and two sizes, or
// up to 900 calls of request for one file.
constexpr int32_t kMaxFrames = 24;

bool isAnimated(int32_t type) {
    return type == IMAGE_TYPE_ANIMATED || type == IMAGE_TYPE_ANIMATED_ALPHA;
}

// Keeps one file together with its header and decoder. The file must be loaded, the header parsed
// and the decoder created before the methods below are used. There is no destructor, so the test
// itself has to destroy the decoder.
struct ImageRun {
    std::vector<uint8_t> file;
    ImageInfo info{};
    ImageDecoder* decoder = nullptr;

    int32_t length() const { return int32_t(file.size()); }

    void request(int32_t frame, PixelFormat format, int32_t w, int32_t h) {
        SCOPED_TRACE(::testing::Message()
                     << "frame " << frame << " format " << format << " at " << w << "x" << h);
        // Asks for the position first and decodes second, so that the two answers for the same
        // frame can be compared.
        const int32_t seek = oskeltCanDecode(decoder, file.data(), length(), frame);
        EXPECT_TRUE(kSeekStatuses.count(seek)) << seek;

        GuardedBuffer buffer(requestBytes(format, w, h));
        // The last field is the delay. It starts at -77, which no 16-bit delay can equal, so a
        // write by a failed call is noticed.
        OutputImage out{buffer.data(), 0, w, h, format, -77};
        const int32_t status = oskeltDecodeImage(decoder, file.data(), length(), frame, &out);
        EXPECT_TRUE(kDecodeStatuses.count(status)) << status;
        // Both run the same positioning, so they agree unless the
        // decoding itself failed.
        if (seek == STATUS_OK) {
            EXPECT_TRUE(status == STATUS_OK || status == STATUS_DECODE_FAILED ||
                        status == STATUS_UNSUPPORTED)
                << status;
        } else {
            // A position that cannot be reached outranks the other errors: even with a format that
            // has no layout, the decode must return the status of the seek.
            EXPECT_EQ(status, seek);
        }
        if (status == STATUS_OK) {
            EXPECT_GE(out.delay, 0);
            EXPECT_LE(out.delay, 65535);
            if (!isAnimated(info.imageType)) {
                EXPECT_EQ(out.delay, 0);
            }
        } else {
            EXPECT_EQ(out.delay, -77) << "delay written by a failed call";
        }
        EXPECT_TRUE(buffer.guardsIntact()) << "bytes outside the caller's buffer changed";
        if (!hasLayout(format)) {
            EXPECT_TRUE(buffer.untouched()) << "a format without layout wrote";
        }
    }

    void queries(int32_t frames) {
        // The second round asks a decoder that already holds a colour map record, which covers
        // replacing it.
        for (int round = 0; round < 2; ++round) {
            ColorMap* map = nullptr;
            const int32_t s = oskeltGetColorMap(decoder, file.data(), length(), &map);
            EXPECT_TRUE(kColorMapStatuses.count(s)) << s;
            // Success with a null map is legal: it means that the file has no colours.
            if (s == STATUS_OK && map) {
                EXPECT_GE(map->entryCount, 1);
                EXPECT_EQ(map->depth, 8);
                if (map->entries) {
                    // The entries are the file's bytes at offset 25.
                    ASSERT_GE(file.size(), 25 + 3 * size_t(map->entryCount));
                    EXPECT_EQ(
                        std::memcmp(map->entries, file.data() + 25, 3 * size_t(map->entryCount)),
                        0);
                }
            }
        }
        // Goes one step beyond both ends: with three frames the indices are -1 to 3.
        for (int32_t index = -1; index <= std::min(frames, kMaxFrames); ++index) {
            int32_t delay = -77;
            const int32_t s = oskeltGetDelayTime(decoder, file.data(), length(), index, &delay);
            EXPECT_TRUE(kSeekStatuses.count(s)) << "delay of " << index << ": " << s;
            if (s == STATUS_OK) {
                EXPECT_GE(delay, -1);
                EXPECT_LE(delay, 65535);
            }
        }
        // 0xFFE0 is the tag of frame blocks, 0xFFFF the largest 16-bit value, and the last two lie
        // outside the 16-bit range.
        for (int32_t tag : {0x0000, 0x0001, 0x0015, 0x0100, 0x7777, 0xFFE0, 0xFFFF, 0x10000, -1}) {
            const uint8_t* block = nullptr;
            int32_t blockLength = -1;
            const int32_t s =
                oskeltGetAdditionalInfo(decoder, file.data(), length(), tag, &block, &blockLength);
            EXPECT_TRUE(kSeekStatuses.count(s)) << "tag " << tag << ": " << s;
            if (s == STATUS_OK) {
                ASSERT_NE(block, nullptr);
                // At least the block's own tag and length, four bytes, come before its payload.
                // The end may equal the end of the file when the block is the last one.
                EXPECT_GE(block, file.data() + 4);
                EXPECT_LE(block + blockLength, file.data() + file.size());
            }
        }
    }
};

class ImageRegression : public ::testing::TestWithParam<std::string> {};

// Parses, creates, queries, decodes, queries again and destroys. The loops go on after a failed
// expectation, so one run shows the failures of a whole file.
TEST_P(ImageRegression, EveryFrameInEveryFormatEndsWithADocumentedStatus) {
    ImageRun run;
    run.file = regressionBytes(GetParam());
    const int32_t parsed = oskeltParseHeader(run.file.data(), run.length(), &run.info);
    ASSERT_TRUE(kParseStatuses.count(parsed)) << parsed;
    // A refused header still gives an ImageInfo a host may pass on.
    if (parsed != STATUS_OK && run.info.firstBlockOffset != -1)
        return;

    run.decoder = oskeltDecCreate(run.info);
    // Widened before multiplying, because sides of 65535 give 4294836225 pixels, more than 32
    // signed bits hold.
    const int64_t pixels = int64_t(run.info.width) * run.info.height;
    if (!run.decoder) {
        // Only an image too large for memory may fail to get a decoder.
        EXPECT_GT(pixels, kMaxNativePixels)
            << "no decoder for a " << run.info.width << "x" << run.info.height << " image";
        return;
    }

    const bool animated = isAnimated(run.info.imageType);
    const int32_t bound = animated ? run.info.frameCount : run.info.stillFrameBound;
    // The bound comes from the file and may be negative or huge, so it is clamped to 0 to 24.
    const int32_t frames = std::max(0, std::min(bound, kMaxFrames));
    // A bound of 3 gives 0 1 2 3 -1 2 1 0. The two invalid requests in the middle check that the
    // decoder still works after refusing, and the way back makes it return to frames it has
    // passed.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < frames; ++i)
        order.push_back(i);
    order.push_back(bound);
    order.push_back(-1);
    for (int32_t i = frames - 1; i >= 0; --i)
        order.push_back(i);

    // The sides must be positive because they set the buffer size in request.
    const bool native = run.info.width > 0 && run.info.height > 0 && pixels <= kMaxNativePixels;
    run.queries(frames);
    for (int32_t frame : order) {
        for (PixelFormat format : kFormats) {
            if (native)
                run.request(frame, format, run.info.width, run.info.height);
            // Both sides are odd on purpose, which brings in the rounding of the I420 planes.
            run.request(frame, format, 33, 17);
        }
    }
    // Repeats the queries on a decoder whose state has been changed by decoding and by failed
    // requests.
    run.queries(frames);
    // The returns above happen before a decoder exists, so this one call releases it on each path
    // that created one.
    oskeltDecDestroy(run.decoder);
}

INSTANTIATE_TEST_SUITE_P(Files, ImageRegression, ::testing::ValuesIn(regressionFiles(".oskelt")),
                         testName);
// Without this, gtest reports a failure of its own for a suite whose file list is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImageRegression);

// Stream files: both decoder objects, with and without an announced size,
// fed the whole stream and one unit per call. Every picture they hand out
// must be readable in full.
struct Delivery {
    // The callback receives only a user pointer, so the codec travels in here for onPicture to ask
    // it for the size.
    VCodec* codec = nullptr;
    int pictures = 0;
    // Adding up the bytes makes the loop read each of them, so a picture shorter than its stated
    // size is a fault the sanitizer can see. The value itself is not checked, and unsigned
    // overflow merely wraps.
    uint32_t sum = 0;
};

void touchPicture(Delivery& d, const uint8_t* picture, int32_t size, int32_t width,
                  int32_t height) {
    ASSERT_NE(picture, nullptr);
    // One and a half bytes per pixel, so a 64x64 picture must report 6144. The product is formed
    // in 64 bits.
    EXPECT_EQ(int64_t(width) * height * 3 / 2, size);
    for (int32_t i = 0; i < size; ++i)
        d.sum += picture[i];
    ++d.pictures;
}

void onPicture(void* user, uint8_t* picture, int32_t size, int32_t, int32_t) {
    auto* d = static_cast<Delivery*>(user);
    // The picture size is read from the codec during the callback, so the codec must answer
    // control calls while decode is still running.
    int32_t w = 0, h = 0;
    d->codec->control(CTRL_GET_WIDTH, &w, nullptr);
    d->codec->control(CTRL_GET_HEIGHT, &h, nullptr);
    touchPicture(*d, picture, size, w, h);
}

// Offsets at which the stream is cut: before every start code.
std::vector<size_t> unitCuts(const std::vector<uint8_t>& s) {
    std::vector<size_t> cuts;
    // Starts at 1 because the byte in front is examined. The bytes 00 00 00 01 AA 00 00 01 BB give
    // the cuts 0, 5 and 9, so the first piece is empty and the decoders are also called with
    // length 0.
    for (size_t i = 1; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // A zero in front belongs to a four-byte start code and moves to the new piece with
            // it.
            cuts.push_back(s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    // The end of the stream is always the last cut; without it the final unit would never be fed.
    cuts.push_back(s.size());
    return cuts;
}

class StreamRegression : public ::testing::TestWithParam<std::string> {};

TEST_P(StreamRegression, BothDecoderObjectsSurviveTheStream) {
    const std::vector<uint8_t> stream = regressionBytes(GetParam());
    const std::vector<size_t> units = unitCuts(stream);
    for (bool perUnit : {false, true}) {
        // Whole-stream mode is a single cut at the end, so both modes share the feeding loops
        // below.
        const std::vector<size_t> cuts = perUnit ? units : std::vector<size_t>{stream.size()};
        for (int32_t announced : {0, 64}) {
            SCOPED_TRACE(::testing::Message() << (perUnit ? "one unit per call" : "whole stream")
                                              << ", announced size " << announced);
            VCodec* v = nullptr;
            create(&v);
            ASSERT_NE(v, nullptr);
            // Its address is registered as the callback's user pointer, so it has to outlive the
            // codec, which is released at the end of this same scope.
            Delivery d;
            d.codec = v;
            int32_t on = announced ? 1 : 0;
            // The switch and the announced size are set before open; with 0 the switch is off.
            v->control(CTRL_USE_SIZE, &on, nullptr);
            v->control(CTRL_SIZE_WIDTH, &announced, nullptr);
            v->control(CTRL_SIZE_HEIGHT, &announced, nullptr);
            ASSERT_EQ(v->open(CodecParams{0, 320, 240, {}}), 1);
            ASSERT_EQ(v->setCallback(&d, onPicture, 0), 1);
            size_t start = 0;
            for (size_t cut : cuts) {
                const int32_t r = v->decode(stream.data() + start, int32_t(cut - start), 0, 0);
                // Damaged input may be refused, but the next piece is fed regardless, so the codec
                // also has to cope with data that follows an error.
                EXPECT_TRUE(r == 0 || r == 1) << r;
                start = cut;
            }
            EXPECT_EQ(v->close(), 1);
            release(v);
        }
        // Stands outside the loop over announced sizes because this object is given none; it runs
        // once per way of cutting.
        XVCodec* x = nullptr;
        createX(&x);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(x->open(0, 320, 240, 0, 0, 0, 0, 0, 0, 0, 0), 1);
        Delivery d;
        size_t start = 0;
        for (size_t cut : cuts) {
            // Reset for each call, so a picture is counted only when this very call delivered it.
            uint8_t* picture = nullptr;
            int32_t size = -1;
            const int32_t r =
                x->decode(stream.data() + start, int32_t(cut - start), &picture, &size);
            EXPECT_TRUE(r == 0 || r == 1) << r;
            if (picture) {
                int32_t w = 0, h = 0;
                x->control(CTRL_GET_WIDTH, &w, nullptr);
                x->control(CTRL_GET_HEIGHT, &h, nullptr);
                // Read at once, before the next decode or the release can touch the picture's
                // memory.
                touchPicture(d, picture, size, w, h);
            }
            start = cut;
        }
        releaseX(x);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StreamRegression, ::testing::ValuesIn(regressionFiles(".hevc")),
                         testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StreamRegression);

// The suites above are only as good as the files they find.
TEST(RegressionFiles, DirectoryHoldsFilesOfBothKinds) {
    // Also fails when the directory is missing, since the list is empty then too.
    EXPECT_FALSE(regressionFiles(".oskelt").empty());
    EXPECT_FALSE(regressionFiles(".hevc").empty());
}

} // namespace
