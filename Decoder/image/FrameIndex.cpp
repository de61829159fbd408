/*
 * Keeps a growing list of frame positions for one file, recognised by its length, first block
 * offset and a copy of up to 32 bytes from there. checkFile has to run before find: find resumes
 * at the last recorded end without comparing the data. A changed file empties the list.
 */
#include "image/FrameIndex.h"

#include <cstring>
#include <new>

#include "format/BlockStep.h"

namespace oskelt {

void FrameIndex::remember(const uint8_t* data, int32_t length, int32_t firstOffset) {
    fileLength_ = length;
    firstOffset_ = firstOffset;
    // Stays 0 when there is nothing to copy; checkFile then compares length and offset alone.
    firstBlockLength_ = 0;
    if (data == nullptr || firstOffset_ < 0 || firstOffset_ >= length)
        return;
    const size_t available = size_t(length - firstOffset_);
    firstBlockLength_ = available < kFirstBlockBytes ? available : kFirstBlockBytes;
    std::memcpy(firstBlock_, data + firstOffset_, firstBlockLength_);
}

bool FrameIndex::checkFile(const uint8_t* data, int32_t length, int32_t firstOffset) {
    if (fileLength_ == length && firstOffset_ == firstOffset) {
        // Length and offset match the remembered ones here, so the stored byte count fits inside
        // the data.
        const bool same = firstBlockLength_ == 0 ||
                          (data != nullptr &&
                           std::memcmp(firstBlock_, data + firstOffset_, firstBlockLength_) == 0);
        if (same)
            return false;
    }
    // Read before the clear; a first call returns false, having no frames to lose.
    const bool dropped = !frames_.empty();
    frames_.clear();
    remember(data, length, firstOffset);
    return dropped;
}

Result FrameIndex::find(const uint8_t* data, int32_t length, int32_t frameIndex,
                        const WalkLayout& layout) {
    int32_t frame = knownFrames();
    int32_t offset = frame > 0 ? frames_.back().end : layout.firstOffset;
    // With 2 frames known and frameIndex 4, this adds frames 2, 3 and 4; other blocks only move
    // the offset.
    while (frame <= frameIndex) {
        BlockStep step;
        const Result status =
            stepBlock(data, length, offset, layout.hasAlpha, layout.animated, &step);
        if (status != Result::kOk)
            return status;
        if (step.kind == BlockKind::Frame) {
            try {
                frames_.push_back(
                    KnownFrame{offset, step.nextOffset, layout.animated ? step.delay : 0});
            } catch (const std::bad_alloc&) {
                // The frames already known stay usable.
                return Result::kOutOfMemory;
            }
            ++frame;
        }
        offset = step.nextOffset;
    }
    return Result::kOk;
}

} // namespace oskelt
