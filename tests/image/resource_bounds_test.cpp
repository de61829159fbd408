// What a hostile header or block sequence can make the library spend.
// Announced sizes up to 2^24 - 1 on a side must end in a null decoder or a
// documented status without a byte written outside the caller's buffer, and
// walks over millions of tiny blocks must end, one step per block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <OskeltDec/OskeltDec.h>

#include "format/BlockStep.h"
#include "format/FileBuilder.h"
#include "support/ImageFixtures.h"

using namespace oskelt; // the library's internal names

// Allocations the library asks for on behalf of a huge header must be able
// to fail with a null pointer under AddressSanitizer too, as they do with
// the system allocator; without this the sanitizer would abort instead.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

constexpr uint32_t kMaxSide = (1u << 24) - 1;

// A committed image with its header's width and height replaced.
Bytes withSize(const char* fixture, uint32_t width, uint32_t height) {
    Bytes file = oskelt_test::readFile(oskelt_test::fixturePath(fixture));
    for (int i = 0; i < 3; ++i) {
        file[14 + i] = uint8_t(width >> (8 * i));
        file[17 + i] = uint8_t(height >> (8 * i));
    }
    return file;
}

struct Guarded {
    static constexpr size_t kGuard = 256;
    std::vector<uint8_t> bytes;
    explicit Guarded(size_t size) : bytes(size + 2 * kGuard, 0x3C) {}
    uint8_t* data() { return bytes.data() + kGuard; }
    bool guardsIntact() const {
        auto isFill = [](uint8_t b) { return b == 0x3C; };
        return std::all_of(bytes.begin(), bytes.begin() + kGuard, isFill) &&
               std::all_of(bytes.end() - kGuard, bytes.end(), isFill);
    }
};

size_t bytesFor(PixelFormat format, size_t w, size_t h) {
    return format == I420 ? (w + 1) / 2 * 2 * ((h + 1) / 2 * 2) * 3 / 2 : 4 * w * h;
}

struct HugeCase {
    const char* fixture;
    uint32_t width;
    uint32_t height;
};

class HugeAnnouncedSize : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeAnnouncedSize, FailsCleanlyOrDecodesWithinTheCallersBuffer) {
    const HugeCase c = GetParam();
    const Bytes file = withSize(c.fixture, c.width, c.height);
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
    ASSERT_EQ(uint32_t(info.width), c.width);
    ASSERT_EQ(uint32_t(info.height), c.height);

    ImageDecoder* decoder = oskeltDecCreate(info);
    if (!decoder) {
        SUCCEED() << "refused at creation";
        return;
    }
    // Requests a host can actually make: the stream's own 64x64, a sliver,
    // and the image's full size whenever that buffer is of sane size.
    struct Request {
        uint32_t w, h;
    };
    std::vector<Request> requests = {{64, 64}, {1, 1}, {3, 200}};
    if (uint64_t(c.width) * c.height <= (uint64_t(1) << 25))
        requests.push_back({c.width, c.height});
    for (const Request& r : requests) {
        for (PixelFormat format : {RGBA, I420, RGBAPremultiplied}) {
            SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h << " format " << format);
            Guarded out(bytesFor(format, r.w, r.h));
            OutputImage request{out.data(), 0, int32_t(r.w), int32_t(r.h), format, -1};
            const int32_t status =
                oskeltDecodeImage(decoder, file.data(), int32_t(file.size()), 0, &request);
            EXPECT_TRUE(status == STATUS_OK || status == STATUS_DECODE_FAILED ||
                        status == STATUS_UNSUPPORTED)
                << status;
            EXPECT_TRUE(out.guardsIntact());
        }
    }
    oskeltDecDestroy(decoder);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HugeAnnouncedSize,
    ::testing::Values(HugeCase{"images/still.oskelt", kMaxSide, kMaxSide},
                      HugeCase{"images/still.oskelt", kMaxSide, 2},
                      HugeCase{"images/still.oskelt", 2, kMaxSide},
                      HugeCase{"images/still.oskelt", kMaxSide, 1u << 16},
                      HugeCase{"images/still.oskelt", 1u << 15, 1u << 15},
                      HugeCase{"images/still_alpha.oskelt", kMaxSide, kMaxSide},
                      HugeCase{"images/still_alpha.oskelt", kMaxSide, 3}),
    [](const ::testing::TestParamInfo<HugeCase>& info) {
        return std::string(std::strstr(info.param.fixture, "alpha") ? "alpha_" : "still_") +
               std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

// Files of many tiny blocks. With L = 1 an extension block is 5 bytes, so
// two million of them make a 10 MB file; any walk that costs more than one
// step per block would not finish.
constexpr uint32_t kManyBlocks = 2000000;

Bytes manyExtensionsThenFrame(uint8_t flags, uint32_t blocks, const Bytes& payload) {
    Bytes b = magic();
    putHeader(b, flags, 64, 64, 1, 1, 0);
    b.reserve(b.size() + size_t(blocks) * 5 + payload.size() + 16);
    for (uint32_t i = 0; i < blocks; ++i) {
        putU16(b, 0x0100 + (i & 0xFF));
        putU16(b, 1);
        b.push_back(uint8_t(i));
    }
    const bool animated = flags & 0x40;
    putU16(b, 0xFFE0);
    b.push_back(animated ? 9 : 7);
    putU32(b, uint32_t(payload.size()));
    if (animated)
        putU16(b, 1234);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The coded picture of the committed 64x64 still.
Bytes stillPayload() {
    const Bytes file = oskelt_test::readFile(oskelt_test::fixturePath("images/still.oskelt"));
    const uint32_t h = file[23];
    const uint32_t p = file[24] | file[25] << 8 | file[26] << 16 | uint32_t(file[27]) << 24;
    return Bytes(file.begin() + 21 + h, file.begin() + 21 + h + p);
}

TEST(BlockWalk, TakesOneStepPerBlock) {
    const Bytes file = manyExtensionsThenFrame(0x01, kManyBlocks, stillPayload());
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
    int32_t offset = info.firstBlockOffset;
    uint64_t steps = 0;
    BlockStep step;
    while (toStatus(stepBlock(file.data(), int32_t(file.size()), offset, false, false, &step)) ==
           STATUS_OK) {
        ASSERT_GT(step.nextOffset, offset);
        offset = step.nextOffset;
        ++steps;
    }
    EXPECT_EQ(steps, uint64_t(kManyBlocks) + 1);
    EXPECT_EQ(offset, int32_t(file.size()));
}

TEST(BlockWalk, EveryPublicWalkCrossesMillionsOfBlocks) {
    const Bytes payload = stillPayload();
    for (uint8_t flags : {uint8_t(0x01), uint8_t(0x41)}) {
        SCOPED_TRACE(flags == 0x41 ? "animated" : "still");
        const Bytes file = manyExtensionsThenFrame(flags, kManyBlocks, payload);
        const int32_t length = int32_t(file.size());
        ImageInfo info{};
        ASSERT_EQ(oskeltParseHeader(file.data(), length, &info), STATUS_OK);
        ImageDecoder* decoder = oskeltDecCreate(info);
        ASSERT_NE(decoder, nullptr);

        EXPECT_EQ(oskeltCanDecode(decoder, file.data(), length, 0), STATUS_OK);
        const uint8_t* block = nullptr;
        int32_t blockLength = 0;
        EXPECT_EQ(
            oskeltGetAdditionalInfo(decoder, file.data(), length, 0x7777, &block, &blockLength),
            STATUS_INVALID_REQUEST);
        // The last of the extension blocks: found at the end of the walk.
        const uint32_t lastTag = 0x0100 + ((kManyBlocks - 1) & 0xFF);
        EXPECT_EQ(oskeltGetAdditionalInfo(decoder, file.data(), length, 0x0100 + 0x100, &block,
                                          &blockLength),
                  STATUS_INVALID_REQUEST);
        EXPECT_EQ(oskeltGetAdditionalInfo(decoder, file.data(), length, int32_t(lastTag), &block,
                                          &blockLength),
                  STATUS_OK);
        if (flags == 0x41) {
            int32_t delay = -1;
            EXPECT_EQ(oskeltGetDelayTime(decoder, file.data(), length, 0, &delay), STATUS_OK);
            EXPECT_EQ(delay, 1234);
        }
        std::vector<uint8_t> rgba(64 * 64 * 4);
        OutputImage out{rgba.data(), 0, 64, 64, RGBA, -1};
        EXPECT_EQ(oskeltDecodeImage(decoder, file.data(), length, 0, &out), STATUS_OK);
        // Decoding frame 0 again rewinds over every block once more.
        EXPECT_EQ(oskeltDecodeImage(decoder, file.data(), length, 0, &out), STATUS_OK);
        oskeltDecDestroy(decoder);
    }
}

TEST(BlockWalk, HeaderSearchCrossesMillionsOfBlocksAheadOfIt) {
    // Ahead of the header an extension block advances by L itself, so
    // L = 3 gives the smallest step there: blocks overlap, each one's tag
    // starting at the high byte of the previous one's L. The pattern 00 02 03
    // gives tag 0x0200 and L = 3 at every third byte; the last block has
    // L = 4 so that its L ends before the header.
    Bytes b = magic();
    b.reserve(size_t(kManyBlocks) * 3 + 64);
    for (uint32_t i = 0; i + 1 < kManyBlocks; ++i)
        putBytes(b, {0x00, 0x02, 0x03});
    putBytes(b, {0x00, 0x02, 0x04, 0x00});
    const size_t headerAt = b.size();
    putHeader(b, 0x01, 8, 8);
    ImageInfo info{};
    ASSERT_EQ(oskeltParseHeader(b.data(), int32_t(b.size()), &info), STATUS_OK);
    EXPECT_EQ(info.firstBlockOffset, int32_t(headerAt + 15));
}

TEST(BlockWalk, BlocksThatDoNotAdvanceEndEveryWalk) {
    // A frame block whose H + P is 0 (with an alpha block of H + P = 0 too)
    // would hold a walk in place for ever; every walk must still end.
    for (uint8_t flags : {uint8_t(0x01), uint8_t(0x21), uint8_t(0x41), uint8_t(0x61)}) {
        SCOPED_TRACE(int(flags));
        Bytes b = magic();
        putHeader(b, flags, 8, 8, 1, 3, 0);
        for (int i = 0; i < 2; ++i) {
            putU16(b, 0xFFE0);
            b.push_back(0);
            putU32(b, 0);
            b.insert(b.end(), 16, 0);
        }
        const int32_t length = int32_t(b.size());
        ImageInfo info{};
        ASSERT_EQ(oskeltParseHeader(b.data(), length, &info), STATUS_OK);
        ImageDecoder* decoder = oskeltDecCreate(info);
        ASSERT_NE(decoder, nullptr);
        const uint8_t* block = nullptr;
        int32_t blockLength = 0;
        const int32_t found =
            oskeltGetAdditionalInfo(decoder, b.data(), length, 0x7777, &block, &blockLength);
        EXPECT_TRUE(found == STATUS_BAD_FORMAT || found == STATUS_TRUNCATED ||
                    found == STATUS_INVALID_REQUEST)
            << found;
        EXPECT_NE(oskeltCanDecode(decoder, b.data(), length, 0), STATUS_OK);
        oskeltDecDestroy(decoder);
    }

    // The same ahead of the header.
    Bytes ahead = magic();
    putU16(ahead, 0xFFE0);
    ahead.push_back(0);
    putU32(ahead, 0);
    ahead.insert(ahead.end(), 20, 0);
    ImageInfo info{};
    const int32_t status = oskeltParseHeader(ahead.data(), int32_t(ahead.size()), &info);
    EXPECT_TRUE(status == STATUS_INVALID_REQUEST || status == STATUS_BAD_FORMAT) << status;
}

} // namespace
