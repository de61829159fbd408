// Where the frames of an image's file lie, learnt by the walks over its
// blocks: every walk records the frames it passes, so that a later request
// for a frame already found (a seek, oskeltCanDecode, a delay query) costs
// one lookup instead of a walk from the first block.
//
// The host passes the same file on every call. The index still checks the
// file's length and first block on each call and forgets everything when
// they change, so that a host that breaks the rule gets walks over the file
// it passed, never offsets into another one.
#ifndef OSKELT_IMAGE_FRAME_INDEX_H
#define OSKELT_IMAGE_FRAME_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Result.h"

namespace oskelt {

struct KnownFrame {
    int32_t offset; // the frame block's tag
    int32_t end;    // the block behind the frame (behind its alpha block)
    int32_t delay;  // the frame block's delay; 0 in images that aren't animated
};

// How an image's blocks are walked: from the first block behind the header,
// frame blocks with or without alpha blocks and delays.
struct WalkLayout {
    int32_t firstOffset;
    bool hasAlpha;
    bool animated;
};

class FrameIndex {
public:
    // Forgets every frame when data and length are not the file the frames
    // were found in (as far as its length and first block tell). True when
    // the index was dropped.
    bool checkFile(const uint8_t* data, int32_t length, int32_t firstOffset);

    // Makes frame `frameIndex` known, walking from behind the last known
    // frame with stepBlock (the layout is the same on every call). 0, or the status of the step that failed (3 or
    // 7; 5 when memory runs out); the frames passed before the failure stay
    // known.
    Result find(const uint8_t* data, int32_t length, int32_t frameIndex, const WalkLayout& layout);

    int32_t knownFrames() const { return int32_t(frames_.size()); }
    const KnownFrame& frame(int32_t index) const { return frames_[size_t(index)]; }

private:
    static constexpr size_t kFirstBlockBytes = 32;

    void remember(const uint8_t* data, int32_t length, int32_t firstOffset);

    std::vector<KnownFrame> frames_;
    // The file the frames were found in.
    int32_t fileLength_ = -1;
    int32_t firstOffset_ = -1;
    size_t firstBlockLength_ = 0;
    uint8_t firstBlock_[kFirstBlockBytes] = {};
};

} // namespace oskelt

#endif // OSKELT_IMAGE_FRAME_INDEX_H
