// NAL unit header and the unit-type classes that the engine adapter and the
// image decoder's restart points care about.
#ifndef OSKELT_BASE_HEVC_NAL_H
#define OSKELT_BASE_HEVC_NAL_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

namespace hevc {

enum NalType : uint8_t {
    kTrailN = 0,
    kRadlN = 6,
    kRaslR = 9,
    kBlaWLp = 16,
    kBlaNLp = 18,
    kIdrWRadl = 19,
    kIdrNLp = 20,
    kCraNut = 21,
    kRsvIrap23 = 23,
    kVps = 32,
    kSps = 33,
    kPps = 34,
    kAud = 35,
    kEos = 36,
    kEob = 37,
    kFillerData = 38,
    kPrefixSei = 39,
    kSuffixSei = 40,
};

struct NalHeader {
    uint8_t type;
    uint8_t layerId;
    uint8_t temporalId;
};

constexpr size_t kNalHeaderSize = 2;

// False when the unit is too short for a header or the header is malformed
// (forbidden bit set, temporal id plus one equal to 0).
bool parseNalHeader(const uint8_t* unit, size_t size, NalHeader* header);

// Slice segments of the picture types a first-edition decoder decodes;
// the reserved VCL types are skipped like unknown units.
inline bool isCodedSlice(uint8_t type) {
    return type <= 9 || (type >= 16 && type <= 21);
}
inline bool isIrap(uint8_t type) {
    return type >= 16 && type <= 23;
}
inline bool isIdr(uint8_t type) {
    return type == kIdrWRadl || type == kIdrNLp;
}
inline bool isBla(uint8_t type) {
    return type >= kBlaWLp && type <= kBlaNLp;
}
inline bool isCra(uint8_t type) {
    return type == kCraNut;
}
inline bool isRadlOrRasl(uint8_t type) {
    return type >= kRadlN && type <= kRaslR;
}
// Sub-layer non-reference pictures: the even types below 15.
inline bool isSubLayerNonReference(uint8_t type) {
    return type <= 14 && (type % 2) == 0;
}

// Non-VCL units that may only come before the first VCL unit of an access
// unit: seen after a picture's slices, they end that access unit.
inline bool startsAccessUnit(uint8_t type) {
    return (type >= kVps && type <= kAud) || type == kPrefixSei || (type >= 41 && type <= 44) ||
           (type >= 48 && type <= 55);
}

// Length of the unit up to the first start code inside it (00 00 01).
size_t lengthBeforeStartCode(const uint8_t* unit, size_t size);

} // namespace hevc

} // namespace oskelt

#endif // OSKELT_BASE_HEVC_NAL_H
