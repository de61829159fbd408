// Cutting a piece of H.265 byte stream into NAL units at its start codes.
//
// The rules are deliberately simple and fixed, because callers' frame
// blocks were written against them:
//   - the search for a start code (00 00 01, or 00 00 00 01 found at its
//     first zero) begins at offset 4 of the input, whatever the first start
//     code's length, and resumes 3 bytes after each boundary;
//   - a start code counts only if it begins before the last four bytes;
//   - the start code at a unit's beginning is stripped; input that doesn't
//     begin with one keeps its leading bytes;
//   - further zero bytes in front of a 4-byte start code stay with the
//     previous unit, and two start codes in a row give an empty unit.
// Units are passed in place, as addresses into the caller's input.
#ifndef OSKELT_BASE_NAL_SPLITTER_H
#define OSKELT_BASE_NAL_SPLITTER_H

#include <cstdint>

namespace oskelt {

class UnitVisitor {
public:
    // One unit without its start code; false stops the split.
    virtual bool visitUnit(const uint8_t* unit, int32_t length) = 0;

protected:
    ~UnitVisitor() = default;
};

// Visits the units of data[0, length) in order. An input of 4 bytes or
// fewer holds no unit. Returns false if the visitor stopped the split.
bool splitUnits(const uint8_t* data, int32_t length, UnitVisitor& visitor);

} // namespace oskelt

#endif // OSKELT_BASE_NAL_SPLITTER_H
