/*
 * Reduces an RGBA picture to at most 256 colours by median cut over a histogram. Pixels are first
 * counted in bins of 5 bits a channel, the used bins are split into boxes, and each box becomes
 * one palette entry, the average of its pixels. A second pass over the picture turns pixels into
 * indices by looking up their bin, without dithering. With useAlpha, pixels of alpha below 128
 * stay out of the histogram and share one transparent entry.
 */
#include "oskelt/PaletteQuantizer.h"

#include <algorithm>

namespace tool {

namespace {

constexpr int kBins = 1 << 15;
// The last entry, kept free by limiting the boxes to 255 when alpha is used.
constexpr uint8_t kTransparentIndex = 255;

// Packs the top 5 bits of each channel into 15. Example: (255, 128, 8) gives 31 << 10 | 16 << 5 |
// 1 = 32257, from which component() reads 31, 16 and 1 back.
int binOf(const uint8_t* p) {
    return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3);
}

// The sums keep the full 8-bit values, so a palette colour is finer than the 5-bit bins.
struct BinStats {
    uint64_t count = 0;
    uint64_t sum[3] = {0, 0, 0};
};

// A box of histogram bins (by index into the list of used bins).
struct Box {
    size_t begin = 0;
    size_t end = 0;
    int longestAxis = 0;
    int range = 0;
};

int component(int bin, int axis) {
    return (bin >> (10 - 5 * axis)) & 31;
}

void measure(Box& box, const std::vector<int>& bins) {
    int lo[3] = {31, 31, 31};
    int hi[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], component(bins[i], a));
            hi[a] = std::max(hi[a], component(bins[i], a));
        }
    }
    // Starts below zero so that axis 0 is taken even for a box of one bin, whose range is 0. Ties
    // keep the earlier axis.
    box.range = -1;
    for (int a = 0; a < 3; ++a) {
        if (hi[a] - lo[a] > box.range) {
            box.range = hi[a] - lo[a];
            box.longestAxis = a;
        }
    }
}

} // namespace

PalettedFrame quantizeRgba(const uint8_t* rgba, int32_t width, int32_t height, bool useAlpha) {
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<BinStats> stats(kBins);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgba + 4 * i;
        if (useAlpha && p[3] < 128) {
            continue;
        }
        BinStats& s = stats[size_t(binOf(p))];
        ++s.count;
        for (int a = 0; a < 3; ++a) {
            s.sum[a] += p[a];
        }
    }
    std::vector<int> bins;
    for (int b = 0; b < kBins; ++b) {
        if (stats[size_t(b)].count > 0) {
            bins.push_back(b);
        }
    }

    // Split the box with the widest colour range at its pixel median until
    // the palette is full or no box can be split.
    const size_t maxColours = useAlpha ? 255 : 256;
    std::vector<Box> boxes;
    if (!bins.empty()) {
        boxes.push_back(Box{0, bins.size(), 0, 0});
        measure(boxes.back(), bins);
    }
    while (boxes.size() < maxColours) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.range < b.range;
        });
        // No boxes exist when the picture has no opaque pixels. Bins are distinct, so a range of 0
        // means a single bin, and a box that passes has at least two.
        if (widest == boxes.end() || widest->range <= 0) {
            break;
        }
        Box box = *widest;
        const int axis = box.longestAxis;
        // Reorders just this box's slice of bins, so the other boxes' begin and end stay valid.
        std::sort(bins.begin() + long(box.begin), bins.begin() + long(box.end),
                  [axis](int a, int b) { return component(a, axis) < component(b, axis); });
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            total += stats[size_t(bins[i])].count;
        }
        uint64_t running = 0;
        size_t split = box.begin + 1;
        // Stops before the last bin, so neither half is empty. With counts 1, 1, 6 the half of 8
        // is not reached by then, and the split falls before the 6.
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            running += stats[size_t(bins[i])].count;
            split = i + 1;
            if (2 * running >= total) {
                break;
            }
        }
        Box low{box.begin, split, 0, 0};
        Box high{split, box.end, 0, 0};
        measure(low, bins);
        measure(high, bins);
        *widest = low;
        // Must follow the store through widest, since push_back may reallocate and invalidate that
        // iterator.
        boxes.push_back(high);
    }

    PalettedFrame out;
    out.palette.fill(0xFF000000u);
    std::vector<uint8_t> binIndex(kBins, 0);
    for (size_t k = 0; k < boxes.size(); ++k) {
        uint64_t count = 0;
        uint64_t sum[3] = {0, 0, 0};
        for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) {
            const BinStats& s = stats[size_t(bins[i])];
            count += s.count;
            for (int a = 0; a < 3; ++a) {
                sum[a] += s.sum[a];
            }
            binIndex[size_t(bins[i])] = uint8_t(k);
        }
        uint32_t c[3];
        for (int a = 0; a < 3; ++a) {
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            // The count is not zero, as each box holds at least one used bin.
            c[a] = uint32_t((sum[a] + count / 2) / count);
        }
        out.palette[k] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    }
    if (useAlpha) {
        out.palette[kTransparentIndex] = 0x00000000u;
    }

    out.indices.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgba + 4 * i;
        // The alpha test must match the one in the counting loop: a pixel skipped there may have a
        // bin that belongs to no box.
        out.indices[i] = useAlpha && p[3] < 128 ? kTransparentIndex : binIndex[size_t(binOf(p))];
    }
    return out;
}

} // namespace tool
