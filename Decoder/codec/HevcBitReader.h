// Reading of raw byte sequence payloads (RBSP): emulation-prevention
// removal and an MSB-first bit reader with Exp-Golomb codes.
#ifndef OSKELT_CODEC_HEVC_BIT_READER_H
#define OSKELT_CODEC_HEVC_BIT_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oskelt {

namespace hevc {

// Appends the payload of src[0, size) to out with every emulation-prevention
// byte (the 03 of 00 00 03) removed. At most maxOut bytes are produced, so a
// caller that needs only a header's first bytes doesn't unescape a slice.
void unescapeRbsp(const uint8_t* src, size_t size, std::vector<uint8_t>& out,
                  size_t maxOut = SIZE_MAX);

// Reads past the end yield zero bits and mark the reader failed, so a parser
// can check once at the end instead of after every field.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), sizeBits_(size * 8) {}

    uint32_t bits(int count); // count in [0, 32]
    bool flag() { return bits(1) != 0; }
    uint32_t ue(); // unsigned Exp-Golomb, at most 32 leading zeros
    void skip(size_t count);

    size_t position() const { return pos_; }
    size_t sizeBits() const { return sizeBits_; }
    bool failed() const { return failed_; }

private:
    const uint8_t* data_;
    size_t sizeBits_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Bit position of the rbsp_stop_one_bit (the last set bit), or SIZE_MAX when
// the payload has none.
size_t rbspStopBitPosition(const uint8_t* rbsp, size_t size);

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_CODEC_HEVC_BIT_READER_H
