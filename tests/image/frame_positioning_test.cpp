// seekFrame on hand-made files: bounds, rewinds and truncation. The walk
// never touches the decoder object, so a bare decoder record is enough.
#include <gtest/gtest.h>

#include "format/FileBuilder.h"
#include "image/ImageDecoder.h"

using namespace oskelt; // the library's internal names

namespace {

struct Walk {
    Bytes data;
    ImageDecoder d;
    int32_t seek(int32_t frame) {
        return toStatus(seekFrame(&d, data.data(), int32_t(data.size()), frame));
    }
};

Walk animatedWalk(uint32_t frames, bool alpha) {
    Walk w;
    w.data = magic();
    putHeader(w.data, alpha ? 0x61 : 0x41, 64, 48, 1, frames, 0);
    for (uint32_t i = 0; i < frames; ++i) {
        putFrame(w.data, 10 + i, true, i);
        if (alpha) {
            putFrame(w.data, 4, false, 0, 7, 0x0015);
        }
        putExtension(w.data, 0x0100, 2);
    }
    ImageInfo info{};
    EXPECT_EQ(oskeltParseHeader(w.data.data(), int32_t(w.data.size()), &info), STATUS_OK);
    w.d.imageType = info.imageType;
    w.d.hasAlpha = alpha;
    w.d.frameCount = info.frameCount;
    w.d.stillFrameBound = info.stillFrameBound;
    w.d.firstFrameOffset = info.firstBlockOffset;
    w.d.nextOffset = info.firstBlockOffset;
    return w;
}

TEST(SeekFrame, BoundsFollowTheImageType) {
    Walk w = animatedWalk(3, false);
    w.d.framesFed = 1;
    w.d.nextOffset = 1234;
    for (int32_t frame : {3, 4, INT32_MAX, -1, INT32_MIN}) {
        EXPECT_EQ(w.seek(frame), STATUS_INVALID_REQUEST) << frame;
        EXPECT_EQ(w.d.framesFed, 1) << "a refused index changes nothing";
        EXPECT_EQ(w.d.nextOffset, 1234);
    }

    Walk still;
    still.data = magic();
    putHeader(still.data, 0x00, 8, 8); // still-frame bound 0
    putFrame(still.data, 10);
    still.d.stillFrameBound = 0;
    still.d.frameCount = 1;
    still.d.firstFrameOffset = still.d.nextOffset = 21;
    EXPECT_EQ(still.seek(0), STATUS_INVALID_REQUEST);
    still.d.stillFrameBound = 2;
    EXPECT_EQ(still.seek(0), STATUS_OK);
    EXPECT_EQ(still.seek(1), STATUS_TRUNCATED) << "frame 1 is not in the data";
}

// A frame whose pictures the walk handed out already rewinds; a later one
// goes on. The walk's position counts the pictures handed out, which a
// stream that reorders leaves behind the frames fed.
TEST(SeekFrame, RewindsOnlyForFramesShownAlready) {
    Walk w = animatedWalk(3, true);
    const int32_t perFrame = picturesPerFrame(w.d);
    w.d.framesFed = 3;
    w.d.nextPicture = 3 * perFrame;
    w.d.nextOffset = 9999; // a position the walk would reject
    EXPECT_EQ(w.seek(2), STATUS_OK) << "frame 2 again rewinds";
    EXPECT_EQ(w.d.framesFed, 0);
    EXPECT_EQ(w.d.nextPicture, 0);
    EXPECT_EQ(w.d.nextOffset, w.d.firstFrameOffset);

    w.d.framesFed = 3;
    w.d.nextPicture = 2 * perFrame; // frame 2's pictures held back
    EXPECT_EQ(w.seek(2), STATUS_OK) << "frame 2 not shown yet: the walk goes on";
    EXPECT_EQ(w.d.framesFed, 3);
    EXPECT_EQ(w.d.nextPicture, 2 * perFrame);

    w.d.framesFed = 1;
    w.d.nextPicture = perFrame;
    w.d.nextOffset = 9999;
    EXPECT_EQ(w.seek(2), STATUS_TRUNCATED) << "a later frame goes on from where it stands";
    EXPECT_EQ(w.d.framesFed, 1);
}

TEST(SeekFrame, TruncatedFilesAndRefusedHeaders) {
    Walk full = animatedWalk(3, true);
    // Frame i's blocks: 9 + 10 + i bytes of frame block, 11 of alpha block and
    // 6 of extension block.
    const int32_t frame2 = full.d.firstFrameOffset + 36 + 37;
    struct Cut {
        int32_t length;
        int32_t lastGoodFrame;
    };
    for (Cut c : {Cut{frame2 + 5, 1}, Cut{frame2 + 9 + 12 + 3, 1}, Cut{frame2 + 9 + 12 + 10, 1},
                  Cut{frame2 + 9 + 12 + 11, 2}, Cut{frame2 - 37 + 1, 0}}) {
        Walk w = animatedWalk(3, true);
        w.data.resize(size_t(c.length));
        for (int32_t frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(w.seek(frame), frame <= c.lastGoodFrame ? STATUS_OK : STATUS_TRUNCATED)
                << "cut " << c.length << " frame " << frame;
        }
    }
    Walk refused = animatedWalk(3, false);
    refused.d.firstFrameOffset = refused.d.nextOffset = -1;
    EXPECT_EQ(refused.seek(0), STATUS_TRUNCATED);
    EXPECT_EQ(refused.seek(2), STATUS_TRUNCATED);
    EXPECT_EQ(toStatus(seekFrame(&refused.d, nullptr, 100, 0)), STATUS_TRUNCATED);
}

TEST(SeekFrame, ZeroLengthExtensionBeforeTheFrame) {
    Walk w = animatedWalk(3, false);
    // The extension block behind frame 0 gets L = 0.
    const size_t ext = size_t(w.d.firstFrameOffset) + 9 + 10;
    w.data[ext + 2] = 0;
    EXPECT_EQ(w.seek(0), STATUS_OK);
    EXPECT_EQ(w.seek(1), STATUS_BAD_FORMAT);
}

} // namespace
