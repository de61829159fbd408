/*
 * Strips the escape bytes from a payload, then reads it bit by bit. Running past the end sets
 * failed_ for good while the position keeps moving.
 */
#include "codec/HevcBitReader.h"

namespace oskelt {

namespace hevc {

void unescapeRbsp(const uint8_t* src, size_t size, std::vector<uint8_t>& out, size_t maxOut) {
    int zeros = 0;
    size_t produced = 0;
    for (size_t i = 0; i < size && produced < maxOut; ++i) {
        const uint8_t byte = src[i];
        // Restarting the zero count lets 00 00 03 00 00 03 lose both 03 bytes.
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
        ++produced;
    }
}

uint32_t BitReader::bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t bit = 0;
        if (pos_ < sizeBits_)
            bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        else
            failed_ = true;
        ++pos_;
        value = (value << 1) | bit;
    }
    return value;
}

uint32_t BitReader::ue() {
    int leadingZeros = 0;
    while (!flag()) {
        if (failed_ || ++leadingZeros > 31) {
            failed_ = true;
            return 0;
        }
    }
    if (leadingZeros == 0)
        return 0;
    // The 1 that ended the loop is already consumed: 00101 has two zeros, then reads 01, giving 4
    // - 1 + 1 = 4.
    return static_cast<uint32_t>((uint64_t{1} << leadingZeros) - 1 + bits(leadingZeros));
}

void BitReader::skip(size_t count) {
    pos_ += count;
    if (pos_ > sizeBits_)
        failed_ = true;
}

size_t rbspStopBitPosition(const uint8_t* rbsp, size_t size) {
    size_t end = size;
    while (end > 0 && rbsp[end - 1] == 0)
        --end;
    if (end == 0)
        return SIZE_MAX;
    // Nonzero, so the search for its lowest set bit ends; a final 0xA8 gives bit 3, offset 4 in
    // that byte.
    const uint8_t last = rbsp[end - 1];
    int bit = 0; // counted from the least significant bit
    while (((last >> bit) & 1) == 0)
        ++bit;
    return (end - 1) * 8 + static_cast<size_t>(7 - bit);
}

} // namespace hevc

} // namespace oskelt
