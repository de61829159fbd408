#include "writer/OskeltWriter.h"

namespace oskelt {
namespace {

struct NalUnit {
    size_t start; // first byte of its start code (the zero_byte of a four-byte one)
    int type;     // nal_unit_type, -1 when the header is cut off
    bool firstSliceInPicture;
};

bool isVcl(int type) {
    return type >= 0 && type <= 31;
}

// Units that close the picture before them rather than lead into the next:
// end of sequence, end of bitstream, filler data, suffix SEI and the
// reserved suffix types.
bool belongsToPreviousPicture(int type) {
    return type == 36 || type == 37 || type == 38 || type == 40 || (type >= 45 && type <= 47);
}

std::vector<NalUnit> findUnits(const uint8_t* s, size_t n) {
    std::vector<NalUnit> units;
    size_t i = 0;
    while (i + 3 <= n) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) {
            ++i;
            continue;
        }
        const size_t header = i + 3;
        NalUnit unit{i > 0 && s[i - 1] == 0 ? i - 1 : i, -1, false};
        if (header + 2 <= n) {
            unit.type = (s[header] >> 1) & 0x3F;
        }
        if (isVcl(unit.type) && header + 3 <= n) {
            unit.firstSliceInPicture = (s[header + 2] & 0x80) != 0;
        }
        units.push_back(unit);
        i = header;
    }
    return units;
}

} // namespace

std::vector<std::vector<uint8_t>> splitAccessUnits(const uint8_t* stream, size_t length) {
    std::vector<std::vector<uint8_t>> pictures;
    if (!stream) {
        return pictures;
    }
    std::vector<size_t> pictureStarts;
    bool pending = false; // non-VCL units wait for the picture they lead into
    size_t pendingStart = 0;
    for (const NalUnit& unit : findUnits(stream, length)) {
        if (isVcl(unit.type)) {
            if (unit.firstSliceInPicture) {
                pictureStarts.push_back(pending ? pendingStart : unit.start);
            }
            pending = false;
        } else if (!pending && !belongsToPreviousPicture(unit.type)) {
            pending = true;
            pendingStart = unit.start;
        }
    }
    for (size_t i = 0; i < pictureStarts.size(); ++i) {
        const size_t end = i + 1 < pictureStarts.size() ? pictureStarts[i + 1] : length;
        pictures.emplace_back(stream + pictureStarts[i], stream + end);
    }
    return pictures;
}

} // namespace oskelt
