// MSB-first bit writer producing an RBSP, and the emulation prevention that
// turns it back into NAL unit payload bytes.
#ifndef OSKELT_CODEC_HEVC_BIT_WRITER_H
#define OSKELT_CODEC_HEVC_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oskelt {

namespace hevc {

class BitReader;

class BitWriter {
public:
    void bits(uint32_t value, int count); // count in [0, 32]
    void ue(uint32_t value);
    // Copies count bits from reader's current position.
    void copy(BitReader& reader, size_t count);
    // rbsp_trailing_bits: the stop bit, then zeros up to the byte boundary.
    void trailingBits();

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int used_ = 8; // bits used in the last byte
};

// Appends rbsp to out, inserting 03 wherever two zero bytes would be
// followed by a byte of 00 to 03.
void appendEscaped(const uint8_t* rbsp, size_t size, std::vector<uint8_t>& out);

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_CODEC_HEVC_BIT_WRITER_H
