// Frames from which decoding may begin instead of at frame 0.
//
// An IDR picture drops every reference picture, so a frame whose colour
// picture is an IDR picture decodes the same, and so do the frames after
// it, whatever came before, provided the decoder object holds the same
// parameter sets as it did when it first reached that frame. It holds what
// the frames it went through last defined; going back to frame k from
// frame m (or on to frame k from frame m), the frames between them must
// define no parameter set that frame k does not define again itself,
// byte for byte, ahead of its picture. Frames that repeat the stream's
// parameter sets at every IDR picture pass that test; frames that change
// a parameter set in between are never skipped over.
//
// The colour picture comes first in every frame; an alpha picture behind
// an IDR colour picture can only refer to pictures from that one on.
#ifndef OSKELT_IMAGE_RESTART_POINTS_H
#define OSKELT_IMAGE_RESTART_POINTS_H

#include <cstdint>
#include <vector>

#include "image/FrameIndex.h"

namespace oskelt {

class RestartPoints {
public:
    // Forgets what was read of the frames (the file changed).
    void forget() {
        facts_.clear();
        sets_.clear();
    }

    // The frame from which to decode frames up to `target`: the latest frame
    // in (from, target] that is a restart point, or `from`. The decoder
    // object last went through frames 0 to engineFrames - 1 in order (0:
    // nothing is known of its state). Frames from..target must be known
    // to the index; a frame whose payloads can't be read is never chosen.
    int32_t choose(const uint8_t* data, int32_t length, const FrameIndex& index,
                   const WalkLayout& layout, int32_t from, int32_t target, int32_t engineFrames);

private:
    // A parameter-set unit in the file: offset and length.
    struct UnitSpan {
        int32_t offset;
        int32_t length;
    };
    // Eight bytes a frame: an animation may have 65535 of them.
    struct FrameFacts {
        uint32_t firstSet = 0; // its parameter sets: sets_[firstSet, firstSet + setCount)
        uint8_t setCount = 0;
        bool read = false;
        bool usable = false;      // the payloads were read, with few parameter sets
        bool idr = false;         // the colour picture's first slice is an IDR picture's
        bool setsUpFront = false; // every parameter set precedes the colour picture's first slice
    };

    const FrameFacts& factsOf(const uint8_t* data, int32_t length, const FrameIndex& index,
                              const WalkLayout& layout, int32_t frame);
    bool redefines(const uint8_t* data, const FrameFacts& restart, const FrameFacts& other) const;

    std::vector<FrameFacts> facts_;
    std::vector<UnitSpan> sets_;
};

} // namespace oskelt

#endif // OSKELT_IMAGE_RESTART_POINTS_H
