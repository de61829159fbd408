// Byte-level builders for hand-made Oskelt data in the format tests.
#ifndef OSKELT_TESTS_FORMAT_FILE_BUILDER_H
#define OSKELT_TESTS_FORMAT_FILE_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void putU16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void putU24(Bytes& b, uint32_t v) {
    putU16(b, v);
    b.push_back(uint8_t(v >> 16));
}
inline void putU32(Bytes& b, uint32_t v) {
    putU16(b, v);
    putU16(b, v >> 16);
}
inline void putBytes(Bytes& b, std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
}

inline Bytes magic() {
    return Bytes{'O', 'S', 'K', 'E', 'L', 'T'};
}

// Header block: tag, flags (3 bytes), signature, width, height, version and,
// when animated, frame count, colour count and the colour map.
inline void putHeader(Bytes& b, uint8_t flags, uint32_t width, uint32_t height, uint8_t version = 1,
                      uint32_t frameCount = 0, uint32_t colorCount = 0, bool withColorMap = true) {
    putU16(b, 0x0015);
    putBytes(b, {flags, 0, 0, 0xA5, 0x80, 0x46});
    putU24(b, width);
    putU24(b, height);
    b.push_back(version);
    if (flags & 0x40) {
        putU16(b, frameCount);
        putU16(b, colorCount);
        if (withColorMap) {
            for (uint32_t i = 0; i < 3 * colorCount; ++i) {
                b.push_back(uint8_t(0x30 + i));
            }
        }
    }
}

// Frame block with header length H and a payload of `payload` bytes of fill.
inline void putFrame(Bytes& b, uint32_t payload, bool animated = false, uint32_t delay = 0,
                     uint8_t headerLength = 0, uint32_t tag = 0xFFE0) {
    const uint8_t h = headerLength ? headerLength : (animated ? 9 : 7);
    const size_t start = b.size();
    putU16(b, tag);
    b.push_back(h);
    putU32(b, payload);
    if (animated) {
        putU16(b, delay);
    }
    while (b.size() < start + h) {
        b.push_back(0);
    }
    b.insert(b.end(), payload, uint8_t(0xAB));
}

inline void putExtension(Bytes& b, uint32_t tag, uint32_t dataLength) {
    putU16(b, tag);
    putU16(b, dataLength);
    for (uint32_t i = 0; i < dataLength; ++i) {
        b.push_back(uint8_t(i));
    }
}

#endif // OSKELT_TESTS_FORMAT_FILE_BUILDER_H
