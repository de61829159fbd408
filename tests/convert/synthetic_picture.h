// Synthetic planar 4:2:0 pictures and guarded output buffers for the
// dispatch tests.
#ifndef OSKELT_TESTS_CONVERT_SYNTHETIC_PICTURE_H
#define OSKELT_TESTS_CONVERT_SYNTHETIC_PICTURE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "convert/ConverterTable.h"
#include "convert/OutputDispatch.h"
#include "convert/yuv_oracle.h"

using namespace oskelt; // the library's internal names

using SampleFn = std::function<uint8_t(int x, int y)>;

// One block of exactly width * height * 3 / 2 bytes, as the decoder objects
// hand pictures over; a sanitizer sees any read past its end.
struct SyntheticPicture {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> block;

    // Fills one block with luma followed by two chroma planes, each a quarter of its size. The
    // chroma callbacks get chroma coordinates, not pixel ones. Both sides should be even: a 4x2
    // picture then takes 12 bytes, with luma at 0, cb at 8 and cr at 10, and no byte is left over.
    SyntheticPicture(int32_t w, int32_t h, const SampleFn& luma, const SampleFn& cb,
                     const SampleFn& cr)
        : width(w), height(h), block(size_t(w) * h * 3 / 2) {
        for (int j = 0; j < h; ++j) {
            for (int x = 0; x < w; ++x) {
                block[size_t(j) * w + x] = luma(x, j);
            }
        }
        for (int j = 0; j < h / 2; ++j) {
            for (int x = 0; x < w / 2; ++x) {
                block[lumaSize() + size_t(j) * (w / 2) + x] = cb(x, j);
                block[lumaSize() * 5 / 4 + size_t(j) * (w / 2) + x] = cr(x, j);
            }
        }
    }

    size_t lumaSize() const { return size_t(width) * height; }
    const uint8_t* y() const { return block.data(); }
    const uint8_t* u() const { return block.data() + lumaSize(); }
    const uint8_t* v() const { return block.data() + lumaSize() * 5 / 4; }

    uint8_t lumaAt(int x, int j) const { return y()[size_t(j) * width + x]; }
    // Takes pixel coordinates, unlike the cb callback: pixels (2, 0) to (3, 1) all read chroma
    // sample (1, 0).
    uint8_t cbAt(int x, int j) const { return u()[size_t(j / 2) * (width / 2) + x / 2]; }
    uint8_t crAt(int x, int j) const { return v()[size_t(j / 2) * (width / 2) + x / 2]; }
    // The reference colour of a pixel, with the chroma sample of its 2x2 block used as it is and
    // not interpolated.
    Rgb colourAt(int x, int j) const { return bt601Integer(lumaAt(x, j), cbAt(x, j), crAt(x, j)); }
};

// Colourful test content: every pixel differs from its neighbours and the
// chroma spans its whole range.
inline SyntheticPicture patternPicture(int32_t w, int32_t h) {
    // The cast keeps values modulo 256: luma at x = 36, j = 0 is 257 and becomes 1. The odd
    // factors let a row run through 256 different values before it repeats.
    return SyntheticPicture(
        w, h, [](int x, int j) { return uint8_t(x * 7 + j * 13 + 5); },
        [](int x, int j) { return uint8_t(x * 29 + j * 3 + 40); },
        [](int x, int j) { return uint8_t(x * 5 + j * 31 + 90); });
}

// An alpha picture: its luma is the alpha, its chroma neutral.
inline SyntheticPicture alphaPicture(int32_t w, int32_t h) {
    // At (0, 0) the alpha is 0, below the luma floor of 16, so a limited-range expansion of this
    // plane would show as changed values.
    return SyntheticPicture(
        w, h, [](int x, int j) { return uint8_t(x * 11 + j * 17); },
        [](int, int) { return uint8_t(128); }, [](int, int) { return uint8_t(128); });
}

inline SyntheticPicture flatPicture(int32_t w, int32_t h, uint8_t y, uint8_t u, uint8_t v) {
    return SyntheticPicture(
        w, h, [y](int, int) { return y; }, [u](int, int) { return u; },
        [v](int, int) { return v; });
}

// A write of this same value goes unnoticed, which is why OutputBuffer accepts another fill.
constexpr uint8_t kUntouched = 0xA5;
constexpr size_t kTrailingGuard = 64;

// The caller's buffer with guard bytes behind it.
struct OutputBuffer {
    std::vector<uint8_t> storage;
    // The bytes asked for; storage is longer by the guard.
    size_t size;
    uint8_t fill;
    explicit OutputBuffer(size_t bytes, uint8_t fill = kUntouched)
        : storage(bytes + kTrailingGuard, fill), size(bytes), fill(fill) {}
    uint8_t* data() { return storage.data(); }
    const uint8_t* data() const { return storage.data(); }
    std::vector<uint8_t> bytes() const { return {storage.begin(), storage.begin() + size}; }
    // Notices writes up to 64 bytes past size; anything further out lies outside the vector.
    bool guardIntact() const {
        for (size_t i = size; i < storage.size(); ++i) {
            if (storage[i] != fill)
                return false;
        }
        return true;
    }
    // Checks the body as well as the guard, for requests that must write nothing.
    bool untouched() const {
        for (uint8_t b : storage) {
            if (b != fill)
                return false;
        }
        return true;
    }
};

inline size_t outputBytes(int32_t format, int32_t width, int32_t height) {
    // I420 rounds odd sides up so that the halved chroma covers the last column and row: 5x3
    // counts as 6x4 and takes 36 bytes. Packed formats keep the exact size, 45 bytes for 5x3 in
    // RGB24.
    if (format == I420) {
        const size_t w = size_t(width + (width & 1));
        const size_t h = size_t(height + (height & 1));
        return w * h * 3 / 2;
    }
    return size_t(width) * height * byteOrderOf(format).bpp;
}

// The table an image decoder on this processor gets (vector: true), or the
// scalar one.
inline ConverterTable converterTable(int32_t imageType, bool vector) {
    ConverterTable table{};
    if (vector) {
        selectConverters(&table, imageType);
    } else {
        fillConverters(&table, imageType, ConverterLevel::Scalar);
    }
    return table;
}

inline OutputRequest requestFor(int32_t imageWidth, int32_t imageHeight, int32_t width,
                                int32_t height, int32_t format, uint8_t* buffer) {
    return OutputRequest{imageWidth, imageHeight, width, height, format, buffer};
}

// The picture's own size goes in beside the image size of the request, so a test can make the two
// differ.
inline Result deliver(const OutputRequest& request, const ConverterTable& table, bool alpha,
                      const SyntheticPicture& picture) {
    return outputPicture(request, table, alpha, picture.y(), picture.u(), picture.v(),
                         picture.width, picture.height);
}

#endif // OSKELT_TESTS_CONVERT_SYNTHETIC_PICTURE_H
