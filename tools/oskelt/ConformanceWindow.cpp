/*
 * Rewrites the cropping window inside HEVC sequence parameter sets. setConformanceWindow cuts the
 * stream at its start codes and copies each NAL unit through, except that an SPS is unescaped,
 * rewritten by rewriteSps and escaped again. The fields ahead of the window have variable lengths,
 * so BitReader has to parse its way to the window's bit position, and BitWriter rebuilds the
 * payload bit by bit. A failed read travels up as false and ends the whole rewrite.
 */
#include "oskelt/ConformanceWindow.h"

#include <cstddef>

namespace tool {

namespace {

constexpr int kNalSps = 33;

// Reads bits from the most significant end of each byte and reports running out of data as false.
// It holds a reference, so the vector must outlive the reader.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool bit(uint32_t& v) {
        if (pos_ >= bytes_.size() * 8) {
            return false;
        }
        v = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return true;
    }
    bool bits(int n, uint32_t& v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b = 0;
            if (!bit(b)) {
                return false;
            }
            v = v << 1 | b;
        }
        return true;
    }
    bool skip(int n) {
        uint32_t ignored = 0;
        for (int i = 0; i < n; ++i) {
            if (!bit(ignored)) {
                return false;
            }
        }
        return true;
    }
    bool ue(uint32_t& v) {
        int zeros = 0;
        uint32_t b = 0;
        for (;;) {
            if (!bit(b)) {
                return false;
            }
            if (b == 1) {
                break;
            }
            // Stopping at 31 leading zeros keeps the largest result, 2^32 - 2, within 32 bits.
            if (++zeros > 31) {
                return false;
            }
        }
        uint32_t rest = 0;
        if (!bits(zeros, rest)) {
            return false;
        }
        // Exp-Golomb: the bits 00101 have two zeros, then the 1, then a rest of 01, giving (1 <<
        // 2) - 1 + 1 = 4.
        v = uint32_t((uint64_t(1) << zeros) - 1 + rest);
        return true;
    }
    size_t position() const { return pos_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

class BitWriter {
public:
    // Only the lowest bit of the argument counts, so callers may pass a shifted value unmasked. A
    // fresh byte starts at zero, which makes the unused bits at the end zero padding.
    void bit(uint32_t b) {
        if (count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (b & 1) {
            bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
        }
        ++count_;
    }
    void bits(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) {
            bit(v >> i);
        }
    }
    void ue(uint32_t v) {
        // The inverse of BitReader::ue: 4 becomes x = 5 (101 in binary) with len = 2, written as
        // two zeros and then 101. The sum is 64 bits wide so that adding 1 to the largest value
        // does not wrap.
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1) {
            ++len;
        }
        bits(len, 0);
        for (int i = len; i >= 0; --i) {
            bit(uint32_t(x >> i));
        }
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// Drops the emulation prevention bytes: 00 00 03 01 becomes 00 00 01. Bit positions are only
// meaningful after this step.
std::vector<uint8_t> unescape(const uint8_t* p, size_t n) {
    std::vector<uint8_t> rbsp;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        rbsp.push_back(p[i]);
        zeros = p[i] == 0 ? zeros + 1 : 0;
    }
    return rbsp;
}

// Puts a 3 before a byte of 0 to 3 that follows two zeros, so the payload cannot imitate a start
// code. This must run on the rewritten payload, since shifted bits form new byte patterns.
void escapeInto(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
    int zeros = 0;
    for (const uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

// The SPS payload (after the two-byte NAL header) with a new window.
bool rewriteSps(const std::vector<uint8_t>& rbsp, int32_t visibleWidth, int32_t visibleHeight,
                std::vector<uint8_t>& outRbsp) {
    BitReader r(rbsp);
    uint32_t v = 0;
    uint32_t maxSubLayersMinus1 = 0;
    if (!r.bits(4, v) || !r.bits(3, maxSubLayersMinus1) || !r.bits(1, v)) {
        return false;
    }
    // profile_tier_level: the general part, then the sub-layer flags and parts.
    if (!r.skip(96)) {
        return false;
    }
    uint32_t profilePresent[8] = {};
    uint32_t levelPresent[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (!r.bit(profilePresent[i]) || !r.bit(levelPresent[i])) {
            return false;
        }
    }
    // When sub-layers exist, the flag pairs are padded to eight: with a value of 2, two pairs were
    // read and 12 bits remain to be skipped. The three-bit field is at most 7, so the arrays of
    // eight suffice.
    if (maxSubLayersMinus1 > 0 && !r.skip(2 * int(8 - maxSubLayersMinus1))) {
        return false;
    }
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if ((profilePresent[i] && !r.skip(88)) || (levelPresent[i] && !r.skip(8))) {
            return false;
        }
    }
    uint32_t chromaFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!r.ue(v) || !r.ue(chromaFormat)) {
        return false;
    }
    if (chromaFormat == 3 && !r.bit(v)) {
        return false;
    }
    if (!r.ue(width) || !r.ue(height)) {
        return false;
    }
    const size_t beforeWindow = r.position();
    uint32_t windowFlag = 0;
    if (!r.bit(windowFlag)) {
        return false;
    }
    // The old offsets are read only to find where they end; the new window replaces them.
    for (int i = 0; windowFlag && i < 4; ++i) {
        if (!r.ue(v)) {
            return false;
        }
    }
    const size_t afterWindow = r.position();

    // Window offsets count in chroma units: two luma samples across for 4:2:0 and 4:2:2, two down
    // for 4:2:0 only. An amount to crop that is not a multiple of the unit cannot be expressed and
    // is refused below.
    const uint32_t subWidth = chromaFormat == 1 || chromaFormat == 2 ? 2 : 1;
    const uint32_t subHeight = chromaFormat == 1 ? 2 : 1;
    if (visibleWidth <= 0 || visibleHeight <= 0 || uint32_t(visibleWidth) > width ||
        uint32_t(visibleHeight) > height || (width - uint32_t(visibleWidth)) % subWidth != 0 ||
        (height - uint32_t(visibleHeight)) % subHeight != 0) {
        return false;
    }

    // The stop bit: the last set bit of the payload.
    size_t totalBits = rbsp.size() * 8;
    while (totalBits > afterWindow && ((rbsp[(totalBits - 1) / 8] >> (7 - (totalBits - 1) % 8)) & 1) == 0) {
        --totalBits;
    }
    if (totalBits <= afterWindow) {
        return false;
    }
    const size_t stopBit = totalBits - 1;

    BitWriter w;
    BitReader copy(rbsp);
    for (size_t i = 0; i < beforeWindow; ++i) {
        copy.bit(v);
        w.bit(v);
    }
    // Flag, then left, right, top and bottom. For a 4:2:0 picture of 64x64 showing 10x6, right is
    // 54 / 2 = 27 and bottom is 58 / 2 = 29.
    w.bit(1);
    w.ue(0);
    w.ue((width - uint32_t(visibleWidth)) / subWidth);
    w.ue(0);
    w.ue((height - uint32_t(visibleHeight)) / subHeight);
    BitReader rest(rbsp);
    rest.skip(int(afterWindow));
    // The new window may differ in length, so the remaining fields are moved bit by bit up to the
    // old stop bit. A new stop bit follows, and the last byte is therefore never zero.
    for (size_t i = afterWindow; i < stopBit; ++i) {
        rest.bit(v);
        w.bit(v);
    }
    w.bit(1);
    outRbsp = std::move(w.bytes());
    return true;
}

// Start of the next start code (00 00 01) at or after `from`, or `n`.
size_t findStartCode(const std::vector<uint8_t>& s, size_t from) {
    for (size_t i = from; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            return i;
        }
    }
    return s.size();
}

} // namespace

bool setConformanceWindow(const std::vector<uint8_t>& stream, int32_t visibleWidth,
                          int32_t visibleHeight, std::vector<uint8_t>& out) {
    // `out` must be a different vector from `stream`, as it is emptied first. After a false return
    // it holds only the part done so far.
    out.clear();
    size_t start = findStartCode(stream, 0);
    out.insert(out.end(), stream.begin(), stream.begin() + long(start));
    while (start < stream.size()) {
        const size_t payload = start + 3;
        size_t end = findStartCode(stream, payload);
        // A zero byte before the next start code belongs to it (00 00 00 01).
        size_t nalEnd = end;
        while (nalEnd > payload && stream[nalEnd - 1] == 0 && end < stream.size()) {
            --nalEnd;
        }
        // The type sits in bits 1 to 6 of the first header byte: 0x42 >> 1 is 33, an SPS.
        const bool isSps = nalEnd - payload >= 2 && ((stream[payload] >> 1) & 0x3F) == kNalSps;
        out.insert(out.end(), stream.begin() + long(start), stream.begin() + long(payload));
        if (isSps) {
            const std::vector<uint8_t> rbsp = unescape(&stream[payload + 2], nalEnd - payload - 2);
            std::vector<uint8_t> rewritten;
            if (!rewriteSps(rbsp, visibleWidth, visibleHeight, rewritten)) {
                return false;
            }
            out.push_back(stream[payload]);
            out.push_back(stream[payload + 1]);
            escapeInto(rewritten, out);
        } else {
            out.insert(out.end(), stream.begin() + long(payload), stream.begin() + long(nalEnd));
        }
        out.insert(out.end(), stream.begin() + long(nalEnd), stream.begin() + long(end));
        start = end;
    }
    return true;
}

} // namespace tool
