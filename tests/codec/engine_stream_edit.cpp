/*
 * Rewrites chosen header fields of HEVC parameter sets at bit level. Each edit turns a unit into
 * its RBSP, with the escape bytes gone so that bit positions hold, changes it, and turns it back
 * with rbspToUnit. Setting one bit is done in place; edits that insert fields walk the payload
 * with a Reader and rebuild it in a Writer, copying what stays. Because the fields have no
 * markers, both must follow the syntax order exactly. A layout the edits don't handle throws
 * instead of yielding a wrong unit.
 */
#include "engine_stream_edit.h"

#include <stdexcept>

namespace oskelt_test {
namespace {

// Reads bits from the most significant end of each byte. It refers to the caller's vector, which
// must outlive it and keep its contents.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint32_t bit() {
        if (pos_ >= bytes_.size() * 8)
            throw std::runtime_error("edit: read past the end of the unit");
        const uint32_t value = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return value;
    }
    uint32_t bits(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | bit();
        return value;
    }
    // Unsigned Exp-Golomb: the loop also consumes the 1 that ends the zeros, so only the suffix is
    // left to read. For 00101, zeros is 2 and the suffix 01 is 1, giving 3 + 1 = 4.
    uint32_t ue() {
        int zeros = 0;
        while (bit() == 0)
            ++zeros;
        return (1u << zeros) - 1 + bits(zeros);
    }
    size_t position() const { return pos_; }
    size_t size() const { return bytes_.size() * 8; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
};

class Writer {
public:
    void bit(uint32_t value) {
        // A zero byte is opened at every eighth bit, so writing a 0 bit only has to advance the
        // count.
        if (count_ % 8 == 0)
            bytes_.push_back(0);
        if (value)
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
        ++count_;
    }
    void bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void ue(uint32_t value) {
        // The inverse of Reader::ue. Value 4 gives code 5 (binary 101) and length 2, so two zeros
        // and then the three code bits are written: 00101.
        const uint32_t code = value + 1;
        int length = 0;
        while ((code >> (length + 1)) != 0)
            ++length;
        bits(0, length);
        bits(code, length + 1);
    }
    void copy(Reader& reader, size_t n) {
        for (size_t i = 0; i < n; ++i)
            bit(reader.bit());
    }
    // Ends an RBSP with a 1 and zeros up to the byte boundary. On a boundary already, this adds a
    // whole byte, 0x80.
    void trailingBits() {
        bit(1);
        while (count_ % 8 != 0)
            bit(0);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// RBSP positions count the two NAL header bytes.
constexpr size_t kHeaderBits = 16;

} // namespace

NalUnit withGeneralReservedBit(const NalUnit& sps, int index) {
    std::vector<uint8_t> rbsp = unitToRbsp(sps.bytes);
    // vps id (4), max sub-layers (3), temporal id nesting (1), then the
    // profile_tier_level.
    const size_t position = kHeaderBits + 8 + kProfileBitsBeforeReserved + index;
    // Index 0 is bit 16 + 8 + 44 = 68, which is mask 0x08 of byte 8. The bit is only ever set, so
    // the length and all other fields stay; at() throws if the unit is too short.
    rbsp.at(position / 8) |= static_cast<uint8_t>(0x80 >> (position % 8));
    return NalUnit{rbspToUnit(rbsp)};
}

NalUnit withSubLayerProfile(const NalUnit& sps, int reservedBit) {
    const std::vector<uint8_t> rbsp = unitToRbsp(sps.bytes);
    Reader reader(rbsp);
    Writer writer;
    writer.copy(reader, kHeaderBits + 4);
    const uint32_t maxSubLayersMinus1 = reader.bits(3);
    // The number of sub-layers fixes how many presence flags and alignment bits follow, and the
    // code below handles just one sub-layer entry.
    if (maxSubLayersMinus1 != 1)
        throw std::runtime_error("edit: expected two temporal sub-layers");
    writer.bits(maxSubLayersMinus1, 3);
    writer.copy(reader, 1);
    const size_t generalProfile = reader.position();
    writer.copy(reader, kProfileBits + 8); // general profile and level
    if (reader.bit() != 0)
        throw std::runtime_error("edit: sub-layer profile already present");
    writer.bit(1);
    const uint32_t levelPresent = reader.bit();
    writer.bit(levelPresent);
    // Alignment pairs fill the entries up to eight: with one sub-layer entry, seven pairs or 14
    // bits.
    writer.copy(reader, 2 * (8 - maxSubLayersMinus1)); // reserved_zero_2bits
    // The new profile belongs here, ahead of the sub-layer's level if levelPresent is set; that
    // level is then the first thing in the tail.
    const size_t rest = reader.position();

    // The sub-layer's profile: the general one, optionally with a reserved
    // bit set.
    Reader general(rbsp);
    // A second reader goes back to the general profile, since the first has already passed it and
    // can't rewind.
    for (size_t i = 0; i < generalProfile; ++i)
        general.bit();
    for (int i = 0; i < kProfileBits; ++i) {
        const uint32_t value = general.bit();
        writer.bit(i == kProfileBitsBeforeReserved + reservedBit ? 1 : value);
    }
    // 88 bits were inserted, a whole number of bytes, so the rest of the
    // payload, trailing bits included, stays byte-aligned as it is.
    Reader tail(rbsp);
    for (size_t i = 0; i < rest; ++i)
        tail.bit();
    writer.copy(tail, tail.size() - rest);
    return NalUnit{rbspToUnit(writer.bytes())};
}

NalUnit withVpsHrdParameters(const NalUnit& vps) {
    const std::vector<uint8_t> rbsp = unitToRbsp(vps.bytes);
    Reader reader(rbsp);
    Writer writer;
    writer.copy(reader, kHeaderBits + 4 + 2 + 6);
    const uint32_t maxSubLayersMinus1 = reader.bits(3);
    // With a single sub-layer, the profile part has no sub-layer entries and just one set of three
    // ordering values follows, whatever orderingPresent says.
    if (maxSubLayersMinus1 != 0)
        throw std::runtime_error("edit: expected a single temporal sub-layer");
    writer.bits(maxSubLayersMinus1, 3);
    writer.copy(reader, 1 + 16 + kProfileBits + 8);
    const uint32_t orderingPresent = reader.bit();
    writer.bit(orderingPresent);
    for (int i = 0; i < 3; ++i)
        writer.ue(reader.ue());
    const uint32_t maxLayerId = reader.bits(6);
    writer.bits(maxLayerId, 6);
    const uint32_t numLayerSetsMinus1 = reader.ue();
    writer.ue(numLayerSetsMinus1);
    // One inclusion flag per layer id 0..maxLayerId for each layer set after the first. With
    // numLayerSetsMinus1 = 0 nothing is copied.
    writer.copy(reader, static_cast<size_t>(numLayerSetsMinus1) * (maxLayerId + 1));
    if (reader.bit() != 0)
        throw std::runtime_error("edit: VPS already has timing information");

    // From here on nothing is copied: the input's remaining bits are dropped, and the extension
    // flag and trailing bits are written anew, as the insertion shifts the bit alignment. One unit
    // per tick at a scale of 25 means 25 ticks a second.
    writer.bit(1);       // vps_timing_info_present_flag
    writer.bits(1, 32);  // vps_num_units_in_tick
    writer.bits(25, 32); // vps_time_scale
    writer.bit(0);       // vps_poc_proportional_to_timing_flag
    writer.ue(1);        // vps_num_hrd_parameters
    writer.ue(0);        // hrd_layer_set_idx[0]
    // hrd_parameters(1, 0)
    writer.bit(0); // nal_hrd_parameters_present_flag
    writer.bit(0); // vcl_hrd_parameters_present_flag
    // With the general flag 1, the within-CVS flag is inferred and not coded, so the duration
    // follows directly. With both the NAL and VCL flags 0, no buffer entries follow the count.
    writer.bit(1); // fixed_pic_rate_general_flag[0]
    writer.ue(0);  // elemental_duration_in_tc_minus1[0]
    writer.ue(0);  // cpb_cnt_minus1[0]
    writer.bit(0); // vps_extension_flag
    writer.trailingBits();
    return NalUnit{rbspToUnit(writer.bytes())};
}

} // namespace oskelt_test
