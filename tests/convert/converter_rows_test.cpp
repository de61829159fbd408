// The converters of every level on small pictures: every row length up to
// five SSE2 kernel steps and past two AVX2 steps, odd and even heights, planes
// and destinations at odd addresses, checked against the BT.601 equations and
// against the scalar level; plus the documented colour values and the refusal
// of bad arguments.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "convert/YuvConverters.h"
#include "convert/converter_list.h"
#include "convert/yuv_oracle.h"

namespace {

// Guard bytes, and the buffers in the refusal tests, start at this value; it is not zero, so a
// stray zero written there shows.
constexpr uint8_t kGuard = 0xA5;
// As wide as one AVX2 register: a 32-byte store that begins inside the destination ends at most 31
// bytes past it, so it lands in the guard and not beyond the allocation.
constexpr size_t kGuardBytes = 32;

// A plane that ends exactly at the end of its allocation (so a sanitizer sees
// any read past it) and starts `offset` bytes into it.
struct Plane {
    std::vector<uint8_t> storage;
    size_t offset;
    // In the initialiser list `offset` and `size` name the parameters, so storage can be sized
    // before the member `offset` is set. The bytes in front of the plane are random too, so a read
    // that starts too early changes the result.
    Plane(size_t size, size_t offset, std::mt19937& random)
        : storage(offset + size), offset(offset) {
        for (auto& b : storage) {
            b = uint8_t(random());
        }
    }
    const uint8_t* data() const { return storage.data() + offset; }
};

// A destination with guard bytes on both sides, starting at an odd address.
struct Destination {
    std::vector<uint8_t> storage;
    size_t offset;
    size_t size;
    // The payload starts as guard bytes as well; only its position within storage tells it from
    // the guards.
    Destination(size_t size, size_t offset)
        : storage(offset + size + kGuardBytes, kGuard), offset(offset), size(size) {}
    uint8_t* data() { return storage.data() + offset; }
    // Looks at the bytes before and after the payload and leaves the payload out. For 5x1 RGB24 at
    // offset 2, storage is 2 + 15 + 32 = 49 bytes, and bytes 0-1 and 17-48 are checked.
    bool guardsIntact() const {
        for (size_t i = 0; i < offset; ++i) {
            if (storage[i] != kGuard)
                return false;
        }
        for (size_t i = offset + size; i < storage.size(); ++i) {
            if (storage[i] != kGuard)
                return false;
        }
        return true;
    }
};

// A 4:2:0 picture with tightly packed rows. `chromaWidth` must stay declared above `u` and `v`,
// because members are initialised in declaration order and both planes are sized from it.
struct SmallPicture {
    size_t width;
    size_t height;
    size_t chromaWidth;
    Plane y;
    Plane u;
    Plane v;
    // Chroma dimensions round up, so an odd last column or row still has a sample: 5x3 gives 3x2
    // chroma. The offsets depend on the size in three different ways, which varies the planes'
    // alignments against each other; 5x3 puts y, u and v at 3, 2 and 6.
    SmallPicture(size_t w, size_t h, std::mt19937& random)
        : width(w), height(h), chromaWidth((w + 1) / 2), y(w * h, 1 + w % 3, random),
          u(chromaWidth * ((h + 1) / 2), 2 + w % 5, random),
          v(chromaWidth * ((h + 1) / 2), 3 + h % 7, random) {}
};

class ConverterRowTest : public testing::TestWithParam<LayoutAtLevel> {};

TEST_P(ConverterRowTest, EveryWidthMatchesEquationsAndScalar) {
    const auto& [layout, level] = GetParam();
    // Must come before any converter call: the skip returns from the test body, and running
    // instructions the processor lacks would end the whole test program.
    OSKELT_SKIP_LEVEL_NOT_HERE(level);
    const ConvertFn scalar = converterAt(layout.format, ConverterLevel::Scalar);
    const ConvertFn tested = converterAt(layout.format, level);
    const ByteOrder order = byteOrderOf(layout.format);
    // A fixed seed, with one generator running through all sizes, so a failing picture comes back
    // the same on the next run.
    std::mt19937 random(2024);
    for (size_t height : {1, 2, 3, 4, 7}) {
        for (size_t width = 1; width <= 80; ++width) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            const SmallPicture p(width, height, random);
            const size_t size = width * height * order.bpp;
            Destination out(size, 1 + width % 4);
            ASSERT_EQ(tested(p.y.data(), p.u.data(), p.v.data(), out.data(), uint16_t(width),
                             uint16_t(height)),
                      CONVERT_OK);
            // Checked before the pixels, so an overrun is reported as such even when colours are
            // wrong too.
            ASSERT_TRUE(out.guardsIntact());
            for (size_t j = 0; j < height; ++j) {
                for (size_t x = 0; x < width; ++x) {
                    // Two luma rows and two luma columns share a chroma sample. At width 5 the
                    // pixel x = 4, j = 3 uses sample 1 * 3 + 2 = 5.
                    const size_t c = j / 2 * p.chromaWidth + x / 2;
                    const Rgb ref =
                        bt601Integer(p.y.data()[j * width + x], p.u.data()[c], p.v.data()[c]);
                    const uint8_t* px = out.data() + (j * width + x) * order.bpp;
                    ASSERT_EQ(px[order.r], ref.r) << "pixel " << x << "," << j;
                    ASSERT_EQ(px[order.g], ref.g) << "pixel " << x << "," << j;
                    ASSERT_EQ(px[order.b], ref.b) << "pixel " << x << "," << j;
                    if (order.bpp == 4) {
                        ASSERT_EQ(px[3], 255);
                    }
                }
            }
            // `width % 4` and `(width + 1) % 4` differ for any width, so the two outputs sit at
            // different offsets and the comparison also shows that alignment does not change the
            // result.
            Destination reference(size, 1 + (width + 1) % 4);
            ASSERT_EQ(scalar(p.y.data(), p.u.data(), p.v.data(), reference.data(), uint16_t(width),
                             uint16_t(height)),
                      CONVERT_OK);
            ASSERT_EQ(std::vector<uint8_t>(reference.data(), reference.data() + size),
                      std::vector<uint8_t>(out.data(), out.data() + size));
        }
    }
}

// The components are ints, not bytes, so the trace prints them as numbers; they are narrowed when
// the planes are filled. With neutral chroma, Y = 128 gives 1.164 * (128 - 16) = 130.4, stored as
// 130, while Y = 255 gives about 278 and clamps to 255.
struct ColourCase {
    int y, u, v;
    Rgb expected;
};

// The values that fix the equations: black and white points, clamping on
// both sides, and the saturated primaries.
const ColourCase kColourCases[] = {
    {16, 128, 128, {0, 0, 0}},  {235, 128, 128, {255, 255, 255}}, {128, 128, 128, {130, 130, 130}},
    {0, 128, 128, {0, 0, 0}},   {255, 128, 128, {255, 255, 255}}, {81, 90, 240, {255, 0, 0}},
    {145, 54, 34, {0, 255, 1}}, {41, 240, 110, {0, 0, 255}},      {100, 100, 200, {213, 50, 41}},
};

TEST_P(ConverterRowTest, DocumentedColours) {
    const auto& [layout, level] = GetParam();
    OSKELT_SKIP_LEVEL_NOT_HERE(level);
    const ByteOrder order = byteOrderOf(layout.format);
    const ConvertFn fn = converterAt(layout.format, level);
    // 54 x 2: one AVX2 step, two SSE2 steps and a tail of six, so every path
    // of a row sees each value.
    constexpr size_t kWidth = 54;
    constexpr size_t kHeight = 2;
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(testing::Message() << "Y=" << c.y << " U=" << c.u << " V=" << c.v);
        const std::vector<uint8_t> y(kWidth * kHeight, uint8_t(c.y));
        // Both luma rows share a single chroma row, so 27 samples cover the 54 x 2 picture.
        const std::vector<uint8_t> u(kWidth / 2, uint8_t(c.u));
        const std::vector<uint8_t> v(kWidth / 2, uint8_t(c.v));
        std::vector<uint8_t> out(kWidth * kHeight * order.bpp);
        ASSERT_EQ(fn(y.data(), u.data(), v.data(), out.data(), kWidth, kHeight), CONVERT_OK);
        for (size_t i = 0; i < kWidth * kHeight; ++i) {
            const uint8_t* px = out.data() + i * order.bpp;
            ASSERT_EQ(px[order.r], c.expected.r) << "pixel " << i;
            ASSERT_EQ(px[order.g], c.expected.g) << "pixel " << i;
            ASSERT_EQ(px[order.b], c.expected.b) << "pixel " << i;
        }
    }
}

TEST_P(ConverterRowTest, BadArgumentsWriteNothing) {
    const auto& [layout, level] = GetParam();
    OSKELT_SKIP_LEVEL_NOT_HERE(level);
    const ConvertFn fn = converterAt(layout.format, level);
    const std::vector<uint8_t> plane(64, 100);
    const uint8_t* p = plane.data();
    struct BadCase {
        const char* name;
        const uint8_t *y, *u, *v;
        bool nullDestination;
        uint16_t width, height;
    };
    // Each case spoils one argument and keeps the rest valid, so a refusal can be put down to that
    // argument alone.
    const BadCase cases[] = {
        {"null y", nullptr, p, p, false, 8, 2}, {"null u", p, nullptr, p, false, 8, 2},
        {"null v", p, p, nullptr, false, 8, 2}, {"null destination", p, p, p, true, 8, 2},
        {"zero width", p, p, p, false, 0, 2},   {"zero height", p, p, p, false, 8, 0},
    };
    for (const BadCase& c : cases) {
        // Room for 8 x 2 pixels at four bytes each, the largest layout, so a converter that went
        // ahead would write inside the buffer and the comparison below would catch it.
        std::vector<uint8_t> out(8 * 2 * 4, kGuard);
        EXPECT_EQ(fn(c.y, c.u, c.v, c.nullDestination ? nullptr : out.data(), c.width, c.height),
                  CONVERT_BAD_ARGUMENT)
            << c.name;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kGuard)) << c.name;
    }
}

// Levels that cannot run here are still instantiated and show up as skipped tests, which keeps the
// list of names the same on different machines.
INSTANTIATE_TEST_SUITE_P(Levels, ConverterRowTest,
                         testing::Combine(testing::ValuesIn(kLayouts),
                                          testing::ValuesIn(kConverterLevels)),
                         layoutAtLevelName);

#if OSKELT_HAVE_SSE2
struct TailFns {
    const char* name;
    int32_t format;
    // The last argument is the number of pixels left in the row, and the result is a status code.
    uint32_t (*tail)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t);
};

const TailFns kTails[] = {
    {"RGB24", RGB24, tailRgb24},
    {"BGR24", BGR24, tailBgr24},
    {"RGBA", RGBA, tailRgba},
    {"BGRA", BGRA, tailBgra},
};

// The tail checks the planes only; a count of 0 is a successful no-op.
TEST(ConverterTailTest, RefusesNullPlanesAndAcceptsEmptyRows) {
    const std::vector<uint8_t> plane(8, 200);
    const uint8_t* p = plane.data();
    for (const TailFns& t : kTails) {
        SCOPED_TRACE(t.name);
        // Seven pixels at four bytes each, so the buffer is large enough for any of the four
        // layouts.
        std::vector<uint8_t> out(7 * 4, kGuard);
        EXPECT_EQ(t.tail(nullptr, p, p, out.data(), 7), CONVERT_BAD_ARGUMENT);
        EXPECT_EQ(t.tail(p, nullptr, p, out.data(), 7), CONVERT_BAD_ARGUMENT);
        EXPECT_EQ(t.tail(p, p, nullptr, out.data(), 7), CONVERT_BAD_ARGUMENT);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kGuard));
        EXPECT_EQ(t.tail(p, p, p, out.data(), 0), CONVERT_OK);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kGuard));
    }
}
#endif

} // namespace
