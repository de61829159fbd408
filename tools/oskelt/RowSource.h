// The rows of a picture for writers that take one row at a time.
#ifndef OSKELT_TOOL_ROW_SOURCE_H
#define OSKELT_TOOL_ROW_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace tool {

class RowSource {
public:
    virtual ~RowSource() = default;
    // Row y, asked for top to bottom, each once; readable until the next
    // call. Null when the rows ran out early (the decode behind them failed).
    virtual const uint8_t* row(int32_t y) = 0;
    // Called once the writer has taken every row, before its file is put in
    // place: false when the rows were not the whole picture after all.
    virtual bool complete() { return true; }
};

// Rows of a picture held whole in memory, `stride` bytes apart.
class FrameRows final : public RowSource {
public:
    FrameRows(const uint8_t* pixels, size_t stride) : pixels_(pixels), stride_(stride) {}
    const uint8_t* row(int32_t y) override { return pixels_ + size_t(y) * stride_; }

private:
    const uint8_t* pixels_;
    size_t stride_;
};

} // namespace tool

#endif // OSKELT_TOOL_ROW_SOURCE_H
