// Size rules shared by the output paths.
#ifndef OSKELT_CONVERT_OUTPUT_GEOMETRY_H
#define OSKELT_CONVERT_OUTPUT_GEOMETRY_H

#include <cstddef>
#include <cstdint>

#include "convert/OutputDispatch.h"

namespace oskelt {

inline bool requestSideValid(int32_t side) {
    return side >= 1 && side <= kMaxOutputSide;
}

// A 4:2:0 picture always has even sides.
inline bool pictureSideValid(int32_t side) {
    return side >= 2 && side <= kMaxOutputSide && (side & 1) == 0;
}

inline int32_t roundUpEven(int32_t side) {
    return side + (side & 1);
}

// Whether count elements of `size` bytes can be addressed (only ever false
// where size_t is 32 bits).
inline bool fitsInMemory(uint64_t count, uint64_t size) {
    return count <= SIZE_MAX / size;
}

} // namespace oskelt

#endif // OSKELT_CONVERT_OUTPUT_GEOMETRY_H
