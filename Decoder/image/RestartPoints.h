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
// Frame n shows the n-th picture the stream outputs (two pictures a frame
// with alpha), so a start at frame k must also know how many pictures the
// frames before it output: every picture of those frames is output before
// the IDR picture's sequence begins, one per coded picture, unless a frame
// holds a RASL picture (skipped when decoding starts at the CRA or BLA
// picture it belongs to) or a picture parameter set that lets slices turn
// their picture's output off. Behind such a frame no restart point is used.
//
// The colour picture comes first in every frame; an alpha picture behind
// an IDR colour picture can only refer to pictures from that one on.
#ifndef OSKELT_IMAGE_RESTART_POINTS_H
#define OSKELT_IMAGE_RESTART_POINTS_H

#include <cstdint>
#include <vector>

#include "image/FrameIndex.h"

namespace oskelt {

struct RestartChoice {
    int32_t frame;          // where decoding begins
    int32_t picturesBefore; // pictures output by the frames before it
};

class RestartPoints {
public:
    // Forgets what was read of the frames (the file changed).
    void forget() {
        facts_.clear();
        sets_.clear();
        picturesBefore_.assign(1, 0);
        countStopped_ = false;
    }

    // The frame from which to decode frames up to `target`: the latest frame
    // in (from, target] that is a restart point, or `from` (picturesBefore
    // then 0, to be ignored). The decoder object last went through frames 0
    // to framesInEngine - 1 in order (0: nothing is known of its state).
    // Frames from..target must be known to the index; a frame whose payloads
    // can't be read is never chosen nor skipped over. Costs time linear in
    // the frames between the engine's state, `from` and `target`.
    RestartChoice choose(const uint8_t* data, int32_t length, const FrameIndex& index,
                         const WalkLayout& layout, int32_t from, int32_t target,
                         int32_t framesInEngine);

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
        uint8_t pictures = 0; // coded pictures in its colour and alpha payloads
        bool read : 1;
        bool usable : 1;      // the payloads were read, with few parameter sets
        bool idr : 1;         // the colour picture's first slice is an IDR picture's
        bool setsUpFront : 1; // every parameter set precedes the colour picture's first slice
        bool countable : 1;   // each of its pictures is output: no RASL picture, no output flag
        FrameFacts()
            : read(false), usable(false), idr(false), setsUpFront(false), countable(false) {}
    };
    // Distinct parameter sets of the frames between a candidate and the
    // engine's state; past kMaxSetsPerFrame of them no frame can define
    // them all again.
    class SetUnion;

    const FrameFacts& factsOf(const uint8_t* data, int32_t length, const FrameIndex& index,
                              const WalkLayout& layout, int32_t frame);
    bool restores(const FrameFacts& restart, const SetUnion& between) const;
    // Pictures output by frames 0 .. frame - 1; false when a frame among
    // them can't be counted.
    bool picturesBefore(const uint8_t* data, int32_t length, const FrameIndex& index,
                        const WalkLayout& layout, int32_t frame, int32_t* count);
    bool isRestartPoint(const uint8_t* data, int32_t length, const FrameIndex& index,
                        const WalkLayout& layout, int32_t frame, const SetUnion& between,
                        int32_t* before);

    std::vector<FrameFacts> facts_;
    std::vector<UnitSpan> sets_;
    // picturesBefore_[j]: pictures of frames 0 .. j - 1, for the frames
    // counted so far; countStopped_ once a frame could not be counted.
    std::vector<int32_t> picturesBefore_ = std::vector<int32_t>(1, 0);
    bool countStopped_ = false;
};

} // namespace oskelt

#endif // OSKELT_IMAGE_RESTART_POINTS_H
