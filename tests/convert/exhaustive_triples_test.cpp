// Every (Y, U, V) triple through the converters, laid out as one 4096 x 4096
// picture: chroma sample (cx, cy) holds U = cx mod 256 and V = cy mod 256, and
// the 8 x 8 repeats of that 256 x 256 chroma tile give each (U, V) 64 chroma
// positions whose four luma samples together take all 256 values of Y.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/YuvConverters.h"
#include "convert/converter_list.h"
#include "convert/yuv_oracle.h"

namespace {

constexpr size_t kSide = 4096;
constexpr size_t kChromaSide = kSide / 2;
constexpr size_t kStripRows = 128; // converted a strip at a time to keep memory small

struct TriplePicture {
    std::vector<uint8_t> y = std::vector<uint8_t>(kSide * kSide);
    std::vector<uint8_t> u = std::vector<uint8_t>(kChromaSide * kChromaSide);
    std::vector<uint8_t> v = std::vector<uint8_t>(kChromaSide * kChromaSide);

    TriplePicture() {
        for (size_t cy = 0; cy < kChromaSide; ++cy) {
            for (size_t cx = 0; cx < kChromaSide; ++cx) {
                u[cy * kChromaSide + cx] = uint8_t(cx & 255);
                v[cy * kChromaSide + cx] = uint8_t(cy & 255);
                const size_t tile = (cy >> 8) * 8 + (cx >> 8);
                for (size_t sub = 0; sub < 4; ++sub) {
                    const size_t row = 2 * cy + sub / 2;
                    const size_t column = 2 * cx + sub % 2;
                    y[row * kSide + column] = uint8_t(tile * 4 + sub);
                }
            }
        }
    }

    // The luma row and chroma rows a strip starting at `row` begins with.
    const uint8_t* yAt(size_t row) const { return y.data() + row * kSide; }
    const uint8_t* uAt(size_t row) const { return u.data() + row / 2 * kChromaSide; }
    const uint8_t* vAt(size_t row) const { return v.data() + row / 2 * kChromaSide; }
};

const TriplePicture& triplePicture() {
    static const TriplePicture picture;
    return picture;
}

TEST(TriplePictureTest, HoldsEveryTripleOnce) {
    const TriplePicture& p = triplePicture();
    std::vector<bool> seen(size_t(1) << 24);
    for (size_t row = 0; row < kSide; ++row) {
        for (size_t x = 0; x < kSide; ++x) {
            const size_t c = row / 2 * kChromaSide + x / 2;
            const size_t triple = size_t(p.y[row * kSide + x]) << 16 | size_t(p.u[c]) << 8 | p.v[c];
            ASSERT_FALSE(seen[triple]) << "triple " << triple << " appears twice";
            seen[triple] = true;
        }
    }
}

class ExhaustiveTripleTest : public testing::TestWithParam<LayoutAtLevel> {};

// Every level's converter for the layout, through the dispatch, against the
// scalar one; the scalar level itself against the integer equations.
TEST_P(ExhaustiveTripleTest, MatchesScalarForEveryTriple) {
    const auto& [layout, level] = GetParam();
    OSKELT_SKIP_LEVEL_NOT_HERE(level);
    const ConvertFn scalar = converterAt(layout.format, ConverterLevel::Scalar);
    const ConvertFn tested = converterAt(layout.format, level);
    const TriplePicture& p = triplePicture();
    const ByteOrder order = byteOrderOf(layout.format);
    const size_t bpp = order.bpp;
    std::vector<uint8_t> reference(kSide * kStripRows * bpp);
    std::vector<uint8_t> output(reference.size());
    for (size_t row = 0; row < kSide; row += kStripRows) {
        ASSERT_EQ(tested(p.yAt(row), p.uAt(row), p.vAt(row), output.data(), kSide, kStripRows),
                  CONVERT_OK);
        if (level == ConverterLevel::Scalar) {
            for (size_t pixel = 0; pixel < kSide * kStripRows; ++pixel) {
                const size_t r = row + pixel / kSide;
                const size_t x = pixel % kSide;
                const size_t c = r / 2 * kChromaSide + x / 2;
                const Rgb ref = bt601Integer(p.y[r * kSide + x], p.u[c], p.v[c]);
                const uint8_t* px = output.data() + pixel * bpp;
                if (px[order.r] != ref.r || px[order.g] != ref.g || px[order.b] != ref.b) {
                    FAIL() << "Y=" << int(p.y[r * kSide + x]) << " U=" << int(p.u[c])
                           << " V=" << int(p.v[c]) << " differs from the equations";
                }
            }
            continue;
        }
        ASSERT_EQ(scalar(p.yAt(row), p.uAt(row), p.vAt(row), reference.data(), kSide, kStripRows),
                  CONVERT_OK);
        if (std::memcmp(reference.data(), output.data(), reference.size()) != 0) {
            for (size_t i = 0; i < reference.size(); ++i) {
                const size_t pixel = i / bpp;
                const size_t r = row + pixel / kSide;
                const size_t x = pixel % kSide;
                const size_t c = r / 2 * kChromaSide + x / 2;
                ASSERT_EQ(int(reference[i]), int(output[i]))
                    << "Y=" << int(p.y[r * kSide + x]) << " U=" << int(p.u[c])
                    << " V=" << int(p.v[c]) << " byte " << i % bpp;
            }
        }
    }
}

// The fixed-point coefficients differ from the exact ones by under 0.002, so
// no triple may land more than one step from the exactly rounded result. The
// arithmetic is shared by all layouts; their byte positions are checked by the
// row tests.
TEST(ExhaustiveTripleScalarTest, WithinOneOfFloatingPointBt601) {
    const TriplePicture& p = triplePicture();
    std::vector<uint8_t> out(kSide * kStripRows * 4);
    for (size_t row = 0; row < kSide; row += kStripRows) {
        ASSERT_EQ(
            convertRgbaScalar(p.yAt(row), p.uAt(row), p.vAt(row), out.data(), kSide, kStripRows),
            CONVERT_OK);
        for (size_t pixel = 0; pixel < kSide * kStripRows; ++pixel) {
            const size_t r = row + pixel / kSide;
            const size_t x = pixel % kSide;
            const size_t c = r / 2 * kChromaSide + x / 2;
            const Rgb ref = bt601Float(p.y[r * kSide + x], p.u[c], p.v[c]);
            const uint8_t* px = out.data() + pixel * 4;
            const int diff = std::max(
                {std::abs(px[0] - ref.r), std::abs(px[1] - ref.g), std::abs(px[2] - ref.b)});
            if (diff > 1) {
                FAIL() << "Y=" << int(p.y[r * kSide + x]) << " U=" << int(p.u[c])
                       << " V=" << int(p.v[c]) << " is off by " << diff;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ExhaustiveTripleTest,
                         testing::Combine(testing::ValuesIn(kLayouts),
                                          testing::ValuesIn(kConverterLevels)),
                         layoutAtLevelName);

} // namespace
