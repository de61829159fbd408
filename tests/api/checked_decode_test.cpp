// oskeltDecodeImageInto through the shared library: every buffer or stride
// too small is refused before a byte is written, and padded rows receive
// exactly the bytes oskeltDecodeImage writes into packed rows.
#include <gtest/gtest.h>

#include <OskeltDec/OskeltDec.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"

namespace {

// While non-zero, the non-throwing array new of exactly this many bytes
// fails: the library takes the crop buffer of an odd-sized picture that
// way, and nothing else of that size.
size_t g_failArrayOfSize = 0;

} // namespace

// Replaces the program's non-throwing array new, which the library's calls
// reach too; unless told to fail it forwards to the ordinary one.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failArrayOfSize != 0 && size == g_failArrayOfSize)
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

constexpr uint8_t kGuard = 0xA7;

struct Decoder {
    explicit Decoder(const std::string& fixture)
        : file(oskelt_test::readFile(oskelt_test::fixturePath(fixture))) {
        EXPECT_EQ(oskeltParseHeader(file.data(), int32_t(file.size()), &info), STATUS_OK);
        handle.reset(oskeltDecCreate(info));
        EXPECT_NE(handle, nullptr);
    }
    std::vector<uint8_t> file;
    ImageInfo info{};
    std::unique_ptr<ImageDecoder, void (*)(ImageDecoder*)> handle{nullptr, oskeltDecDestroy};
};

int32_t even(int32_t side) {
    return side + (side & 1);
}

// Bytes of one row as the caller's buffer sees it: I420's Y rows, else pixels.
size_t rowBytes(PixelFormat format, int32_t width) {
    switch (format) {
    case I420:
        return size_t(even(width));
    case RGB24:
    case BGR24:
        return size_t(width) * 3;
    default:
        return size_t(width) * 4;
    }
}

// Where each row of each plane starts and how long it is, for rows `stride`
// apart; the arithmetic of the header's layout description, written out.
struct Row {
    size_t offset;
    size_t length;
};
std::vector<Row> rowsOf(PixelFormat format, int32_t width, int32_t height, size_t stride) {
    std::vector<Row> rows;
    if (format != I420) {
        for (int32_t r = 0; r < height; ++r) {
            rows.push_back({size_t(r) * stride, rowBytes(format, width)});
        }
        return rows;
    }
    const size_t w = size_t(even(width));
    const size_t h = size_t(even(height));
    for (size_t r = 0; r < h; ++r) {
        rows.push_back({r * stride, w});
    }
    const size_t u = stride * h;
    const size_t v = u + stride / 2 * (h / 2);
    for (size_t plane : {u, v}) {
        for (size_t r = 0; r < h / 2; ++r) {
            rows.push_back({plane + r * (stride / 2), w / 2});
        }
    }
    return rows;
}

size_t bytesNeeded(PixelFormat format, int32_t width, int32_t height, size_t stride) {
    const std::vector<Row> rows = rowsOf(format, width, height, stride);
    return rows.back().offset + rows.back().length;
}

struct Request {
    const char* fixture;
    PixelFormat format;
    int32_t width; // 0: the image's size
    int32_t height;
    int32_t frame;
};

std::string describe(const Request& r) {
    return std::string(r.fixture) + " format " + std::to_string(r.format) + " " +
           std::to_string(r.width) + "x" + std::to_string(r.height) + " frame " +
           std::to_string(r.frame);
}

// Still and animated, with and without alpha (the merge and premultiplied
// paths), odd sizes (the crop path) and scaled requests (the scaler path).
const Request kRequests[] = {
    {"images/still.oskelt", RGBA, 0, 0, 0},
    {"images/still.oskelt", RGB24, 0, 0, 0},
    {"images/still.oskelt", I420, 0, 0, 0},
    {"images/still_alpha.oskelt", RGBAPremultiplied, 0, 0, 0},
    {"images/still_alpha.oskelt", BGRA, 0, 0, 0},
    {"images/odd_still.oskelt", BGR24, 0, 0, 0},
    {"images/odd_still.oskelt", I420, 0, 0, 0},
    {"images/odd_still_alpha.oskelt", RGBA, 0, 0, 0},
    {"images/odd_animated_alpha.oskelt", RGBAPremultiplied, 0, 0, 2},
    {"images/animated_alpha.oskelt", RGBA, 33, 25, 1},
    {"images/animated.oskelt", I420, 41, 31, 2},
    {"images/still.oskelt", RGB24, 128, 96, 0},
};

void sizeOf(const Decoder& d, const Request& r, int32_t* width, int32_t* height) {
    *width = r.width != 0 ? r.width : d.info.width;
    *height = r.height != 0 ? r.height : d.info.height;
}

TEST(CheckedDecode, PaddedRowsGetThePackedBytesAndPaddingStaysUntouched) {
    for (const Request& r : kRequests) {
        SCOPED_TRACE(describe(r));
        int32_t width = 0, height = 0;
        Decoder packed(r.fixture);
        sizeOf(packed, r, &width, &height);
        const size_t packedStride = rowBytes(r.format, width);
        std::vector<uint8_t> expected(bytesNeeded(r.format, width, height, packedStride));
        OutputImage plain{expected.data(), 0, width, height, r.format, -1};
        ASSERT_EQ(oskeltDecodeImage(packed.handle.get(), packed.file.data(),
                                    int32_t(packed.file.size()), r.frame, &plain),
                  STATUS_OK);
        // Packed (stride 0 and the row's own bytes) and two paddings.
        for (size_t stride : {size_t(0), packedStride, packedStride + 2, packedStride + 64}) {
            SCOPED_TRACE("stride " + std::to_string(stride));
            const size_t step = stride != 0 ? stride : packedStride;
            Decoder checked(r.fixture);
            std::vector<uint8_t> out(bytesNeeded(r.format, width, height, step), kGuard);
            SizedOutputImage request{out.data(), out.size(), stride, width, height, r.format, -1};
            ASSERT_EQ(oskeltDecodeImageInto(checked.handle.get(), checked.file.data(),
                                            checked.file.size(), r.frame, &request),
                      STATUS_OK);
            EXPECT_EQ(request.delay, plain.delay);
            std::vector<bool> written(out.size(), false);
            const std::vector<Row> packedRows = rowsOf(r.format, width, height, packedStride);
            const std::vector<Row> rows = rowsOf(r.format, width, height, step);
            for (size_t i = 0; i < rows.size(); ++i) {
                ASSERT_EQ(std::memcmp(out.data() + rows[i].offset,
                                      expected.data() + packedRows[i].offset, rows[i].length),
                          0)
                    << "row " << i;
                std::fill(written.begin() + long(rows[i].offset),
                          written.begin() + long(rows[i].offset + rows[i].length), true);
            }
            for (size_t b = 0; b < out.size(); ++b) {
                if (!written[b]) {
                    ASSERT_EQ(out[b], kGuard) << "padding byte " << b;
                }
            }
        }
    }
}

TEST(CheckedDecode, RefusesEveryTooSmallBufferAndStrideWithoutWriting) {
    for (const Request& r : kRequests) {
        SCOPED_TRACE(describe(r));
        Decoder d(r.fixture);
        int32_t width = 0, height = 0;
        sizeOf(d, r, &width, &height);
        const size_t packedStride = rowBytes(r.format, width);
        struct Case {
            const char* what;
            size_t stride;
            size_t size;
        };
        std::vector<Case> cases = {
            {"packed, one byte short", 0, bytesNeeded(r.format, width, height, packedStride) - 1},
            {"padded, one byte short", packedStride + 8,
             bytesNeeded(r.format, width, height, packedStride + 8) - 1},
            {"packed, a whole row short", packedStride,
             bytesNeeded(r.format, width, height, packedStride) - packedStride},
            {"stride one byte below a row", packedStride - 1, size_t(1) << 24},
            {"stride of one byte", 1, size_t(1) << 24},
            {"empty buffer", 0, 0},
            {"stride that overflows", std::numeric_limits<size_t>::max() / 2,
             std::numeric_limits<size_t>::max()},
        };
        if (r.format == I420) {
            cases.push_back({"odd I420 stride", packedStride + 1, size_t(1) << 24});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> out(size_t(1) << 16, kGuard);
            SizedOutputImage request{out.data(), c.size, c.stride, width, height, r.format, -1};
            EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), r.frame,
                                            &request),
                      STATUS_INVALID_REQUEST);
            EXPECT_EQ(request.delay, -1);
            EXPECT_EQ(std::count(out.begin(), out.end(), kGuard), long(out.size()));
        }
        // The exact size is enough, and a refusal did not upset the decoder.
        std::vector<uint8_t> out(bytesNeeded(r.format, width, height, packedStride));
        SizedOutputImage exact{out.data(), out.size(), 0, width, height, r.format, -1};
        EXPECT_EQ(
            oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), r.frame, &exact),
            STATUS_OK);
    }
}

// A format without a layout writes nothing and needs no bytes; the frame
// still decodes, so decoding moves on as with oskeltDecodeImage.
TEST(CheckedDecode, FormatWithoutLayoutNeedsNoRoom) {
    Decoder d("images/animated.oskelt");
    uint8_t byte = kGuard;
    SizedOutputImage request{&byte, 0, 0, d.info.width, d.info.height, PIXEL_FORMAT_NONE, -1};
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), 1, &request),
              STATUS_OK);
    EXPECT_EQ(byte, kGuard);
}

// Lengths beyond what 32-bit offsets reach are refused without reading the
// data; the largest one they reach is served.
TEST(CheckedDecode, LengthsAbove2GiBAreUnsupported) {
    Decoder d("images/still.oskelt");
    std::vector<uint8_t> out(size_t(d.info.width) * size_t(d.info.height) * 4);
    SizedOutputImage request{out.data(), out.size(), 0, d.info.width, d.info.height, RGBA, -1};
    const size_t tooLong = size_t(std::numeric_limits<int32_t>::max()) + 1;
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), tooLong, 0, &request),
              STATUS_UNSUPPORTED);
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(),
                                    std::numeric_limits<size_t>::max(), 0, &request),
              STATUS_UNSUPPORTED);
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), 0, &request),
              STATUS_OK);
}

// Memory running out has its own status here; oskeltDecodeImage keeps
// reporting it as a failed decode.
TEST(CheckedDecode, OutOfMemoryIsNamed) {
#ifdef _WIN32
    // The DLL carries its own C++ runtime: the program's operator new
    // below never sees the library's allocations.
    GTEST_SKIP() << "a replaced operator new does not reach into the DLL";
#endif
    Decoder d("images/odd_still.oskelt"); // pictures 102x76 for a 101x75 image
    std::vector<uint8_t> out(size_t(d.info.width) * size_t(d.info.height) * 4);
    SizedOutputImage request{out.data(), out.size(), 0, d.info.width, d.info.height, RGBA, -1};
    OutputImage plain{out.data(), 0, d.info.width, d.info.height, RGBA, -1};
    g_failArrayOfSize = size_t(102) * 76 * 4;
    const int32_t checked =
        oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), 0, &request);
    const int32_t older =
        oskeltDecodeImage(d.handle.get(), d.file.data(), int32_t(d.file.size()), 0, &plain);
    g_failArrayOfSize = 0;
    EXPECT_EQ(checked, STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(older, STATUS_DECODE_FAILED);
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), 0, &request),
              STATUS_OK);
}

TEST(CheckedDecode, NullArgumentsAsForDecodeImage) {
    Decoder d("images/still.oskelt");
    std::vector<uint8_t> out(size_t(d.info.width) * size_t(d.info.height) * 4);
    SizedOutputImage request{out.data(), out.size(), 0, d.info.width, d.info.height, RGBA, -1};
    EXPECT_EQ(oskeltDecodeImageInto(nullptr, d.file.data(), d.file.size(), 0, &request),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), 0, nullptr),
              STATUS_INVALID_REQUEST);
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), nullptr, d.file.size(), 0, &request),
              STATUS_INVALID_REQUEST);
    SizedOutputImage noBuffer = request;
    noBuffer.buffer = nullptr;
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), d.file.size(), 0, &noBuffer),
              STATUS_INVALID_REQUEST);
    // A cut file is reported as by oskeltDecodeImage.
    EXPECT_EQ(oskeltDecodeImageInto(d.handle.get(), d.file.data(), 40, 0, &request),
              STATUS_TRUNCATED);
}

} // namespace
