// The independent oracle for decoded pictures: plain libavcodec decoding an
// H.265 elementary stream from start to end, with libavcodec's own parser,
// its own output order and its own conformance-window crop. The library's
// engine adapter takes none of these paths (it gathers units itself, orders
// pictures itself and crops itself), so agreement between the two means
// something.
#ifndef OSKELT_TEST_REFERENCE_DECODER_H
#define OSKELT_TEST_REFERENCE_DECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oskelt_test {

// One decoded picture, cropped to its conformance window, as one packed
// planar 4:2:0 block: Y (width*height), then U and V ((width/2)*(height/2)
// each), rows without gaps.
struct ReferencePicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> planes;

    const uint8_t* y() const { return planes.data(); }
    const uint8_t* u() const { return planes.data() + lumaSize(); }
    const uint8_t* v() const { return u() + chromaSize(); }
    size_t lumaSize() const { return static_cast<size_t>(width) * height; }
    size_t chromaSize() const { return static_cast<size_t>(width / 2) * (height / 2); }
};

struct ReferenceOptions {
    // Decode without deblocking and SAO (libavcodec's skip_loop_filter).
    bool skipLoopFilter = false;
};

// Every picture of the stream in output order, the pictures still held at
// the end of the stream included (the decoder is drained). Throws
// std::runtime_error if libavcodec fails or hands out a picture that isn't
// 8-bit 4:2:0.
std::vector<ReferencePicture> referenceDecode(const std::vector<uint8_t>& stream,
                                              const ReferenceOptions& options = {});

} // namespace oskelt_test

#endif // OSKELT_TEST_REFERENCE_DECODER_H
