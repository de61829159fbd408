// Test-side handling of H.265 byte streams (Annex B): splitting a stream
// into its NAL units and putting units back together, plus fixture loading.
// Written independently of the library's own unit splitting.
#ifndef OSKELT_TEST_ANNEX_B_H
#define OSKELT_TEST_ANNEX_B_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oskelt_test {

// One NAL unit of a byte stream, without its start code; trailing zero
// bytes that belong to the next start code are not part of it.
struct NalUnit {
    std::vector<uint8_t> bytes;
    int type() const { return bytes.empty() ? -1 : (bytes[0] >> 1) & 0x3f; }
    int layerId() const { return bytes.size() < 2 ? -1 : ((bytes[0] & 1) << 5) | (bytes[1] >> 3); }
    bool isVcl() const { return type() >= 0 && type() < 32; }
    // first_slice_segment_in_pic_flag of a slice segment.
    bool firstSliceInPicture() const { return isVcl() && bytes.size() > 2 && (bytes[2] & 0x80); }
};

std::vector<NalUnit> splitAnnexB(const std::vector<uint8_t>& stream);

// Units joined with 4-byte start codes.
std::vector<uint8_t> joinAnnexB(const std::vector<NalUnit>& units);

// Groups the units into access units: a new group starts at the first slice
// segment of a picture or at a VPS, SPS, PPS, AUD or prefix SEI that
// follows a slice. Each group is one coded picture with what precedes it.
std::vector<std::vector<NalUnit>> splitAccessUnits(const std::vector<NalUnit>& units);

// Contents of a file under tests/fixtures (relative path); throws
// std::runtime_error when it can't be read.
std::vector<uint8_t> loadFixture(const std::string& relativePath);

// NAL unit payload <-> RBSP (emulation-prevention bytes removed / added),
// for tests that edit header fields. The two-byte NAL header is kept.
std::vector<uint8_t> unitToRbsp(const std::vector<uint8_t>& unit);
std::vector<uint8_t> rbspToUnit(const std::vector<uint8_t>& rbsp);

} // namespace oskelt_test

#endif // OSKELT_TEST_ANNEX_B_H
