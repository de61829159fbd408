#include "base/NalSplitter.h"

namespace oskelt {

namespace {

// Where the search for the next start code begins, in the whole input and
// after each boundary.
constexpr int32_t kFirstSearchOffset = 4;
constexpr int32_t kResumeAfterBoundary = 3;
// A start code in the last four bytes stays part of the last unit.
constexpr int32_t kTailWithoutBoundary = 4;

bool isFourByteStartCode(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

bool isThreeByteStartCode(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// Callers guarantee that four bytes can be read at every position probed.
int32_t startCodeLength(const uint8_t* p) {
    if (isFourByteStartCode(p))
        return 4;
    if (isThreeByteStartCode(p))
        return 3;
    return 0;
}

} // namespace

bool splitUnits(const uint8_t* data, int32_t length, UnitVisitor& visitor) {
    if (data == nullptr || length <= kFirstSearchOffset)
        return true;

    const int32_t searchEnd = length - kTailWithoutBoundary;
    int32_t start = 0;
    int32_t pos = kFirstSearchOffset;
    for (;;) {
        int32_t boundary = length;
        for (int32_t q = pos; q < searchEnd; ++q) {
            if (startCodeLength(data + q) != 0) {
                boundary = q;
                break;
            }
        }
        // start is 0 or an earlier boundary, so four bytes can be read there.
        // The unit never begins after the boundary: the byte 3 after a
        // 4-byte start code is its 01, where no other start code can begin.
        const int32_t begin = start + startCodeLength(data + start);
        if (!visitor.visitUnit(data + begin, boundary - begin))
            return false;
        if (boundary == length)
            return true;
        start = boundary;
        pos = boundary + kResumeAfterBoundary;
    }
}

} // namespace oskelt
