// One step of a walk over the blocks behind the header block.
#ifndef OSKELT_FORMAT_BLOCK_STEP_H
#define OSKELT_FORMAT_BLOCK_STEP_H

#include <cstdint>

#include "base/Result.h"

namespace oskelt {

enum class BlockKind {
    Frame,
    Extension
};

struct BlockStep {
    BlockKind kind = BlockKind::Extension;
    uint32_t tag = 0;
    int32_t nextOffset = 0;
    // Frame block (with its alpha block when the image has alpha).
    uint32_t headerLength = 0;
    uint32_t payloadLength = 0;
    int32_t delay = 0;
    uint32_t alphaHeaderLength = 0;
    uint32_t alphaPayloadLength = 0;
    // Extension block.
    uint32_t extensionLength = 0;
};

// Steps over the block whose tag is at `offset`: a frame block (taken
// together with its alpha block when `hasAlpha`) or an extension block of
// 4 + L bytes. Returns kOk and fills `step`, kBadFormat for an extension
// block with L = 0 or a frame block that does not advance, or kTruncated
// when the block's fixed fields or end lie past the
// end of the data. Offsets are computed in 64 bits, so no length can move
// a walk backwards. `step` is written only on success.
Result stepBlock(const uint8_t* data, int32_t length, int32_t offset, bool hasAlpha, bool animated,
                 BlockStep* step);

} // namespace oskelt

#endif // OSKELT_FORMAT_BLOCK_STEP_H
