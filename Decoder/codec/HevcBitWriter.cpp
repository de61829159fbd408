/*
 * Packs fields into bytes from the top bit down, then escapes the result. A used_ of 8 means the
 * next bit opens a new zero byte, so only 1 bits need storing.
 */
#include "codec/HevcBitWriter.h"

#include "codec/HevcBitReader.h"

namespace oskelt {

namespace hevc {

void BitWriter::bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        if ((value >> i) & 1)
            bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        ++used_;
    }
}

void BitWriter::ue(uint32_t value) {
    const uint64_t code = uint64_t{value} + 1;
    int length = 0;
    while ((code >> (length + 1)) != 0)
        ++length;
    // For value 4, code is 5 and length 2: two zeros, then 101.
    bits(0, length);
    // Only 0xFFFFFFFF reaches length 32; its 33-bit code goes out in two calls.
    bits(static_cast<uint32_t>(code >> 32), length >= 32 ? 1 : 0);
    bits(static_cast<uint32_t>(code), length >= 32 ? 32 : length + 1);
}

void BitWriter::copy(BitReader& reader, size_t count) {
    while (count >= 32) {
        bits(reader.bits(32), 32);
        count -= 32;
    }
    bits(reader.bits(static_cast<int>(count)), static_cast<int>(count));
}

void BitWriter::trailingBits() {
    bits(1, 1);
    used_ = 8;
}

void appendEscaped(const uint8_t* rbsp, size_t size, std::vector<uint8_t>& out) {
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = rbsp[i];
        if (zeros >= 2 && byte <= 0x03) {
            out.push_back(0x03);
            // The byte pushed next is counted afresh: four zeros become 00 00 03 00 00.
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
}

} // namespace hevc

} // namespace oskelt
