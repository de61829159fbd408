/*
 * Builds and frees colour-map records whose entries sit in their own heap array, so a record must
 * be released through freeColorMap.
 */
#include "image/ColorMapRecord.h"

#include <cstring>
#include <new>

namespace oskelt {

namespace {
constexpr int32_t kColorMapDepth = 8;
}

ColorMap* makeColorMap(const uint8_t* entries, int32_t count) {
    ColorMap* map = new (std::nothrow) ColorMap();
    if (map == nullptr) {
        return nullptr;
    }
    // Widened before the multiply; 256 entries take 768 bytes.
    const size_t bytes = size_t(count) * 3;
    map->entries = new (std::nothrow) uint8_t[bytes];
    if (map->entries == nullptr) {
        delete map;
        return nullptr;
    }
    std::memcpy(map->entries, entries, bytes);
    map->entryCount = count;
    map->depth = kColorMapDepth;
    map->flag = 0;
    return map;
}

void freeColorMap(ColorMap* map) {
    if (map == nullptr) {
        return;
    }
    // The array goes first because its only pointer is in the record.
    delete[] map->entries;
    delete map;
}

} // namespace oskelt
