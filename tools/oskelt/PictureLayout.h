// How an image's frames are laid out as coded pictures, and the RGBA to
// YUV 4:2:0 conversion that fills them.
#ifndef OSKELT_TOOL_PICTURE_LAYOUT_H
#define OSKELT_TOOL_PICTURE_LAYOUT_H

#include <cstdint>

#include "oskelt/HevcEncoder.h"

namespace tool {

struct PictureLayout {
    int32_t width = 0; // the image's size, as the header states it
    int32_t height = 0;
    int32_t visibleWidth = 0; // rounded up to even: what a decoder outputs
    int32_t visibleHeight = 0;
    int32_t codedWidth = 0; // what x265 codes: at least one small CTU
    int32_t codedHeight = 0;
    int32_t ctuSize = 64;

    // Whether the SPS must crop the coded picture to the visible size.
    bool padded() const { return codedWidth != visibleWidth || codedHeight != visibleHeight; }
};

// 4:2:0 needs even sides, so odd sizes are rounded up; x265 cannot code
// pictures smaller than its coding-tree block, so small pictures are coded
// at 64 with 32-sample blocks and cropped back by the conformance window.
PictureLayout planPictures(int32_t width, int32_t height);

// The colour picture of an RGBA image (BT.601, limited range), padded by
// repeating the last column and row.
void colourPicture(const uint8_t* rgba, const PictureLayout& layout, YuvPicture& out);

// The alpha picture: alpha as luma, chroma 128, padded the same way.
void alphaPicture(const uint8_t* rgba, const PictureLayout& layout, YuvPicture& out);

} // namespace tool

#endif // OSKELT_TOOL_PICTURE_LAYOUT_H
