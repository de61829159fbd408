// Sets the conformance window of HEVC sequence parameter sets.
//
// x265 cannot code pictures smaller than its coding-tree blocks, so tiny
// images are coded on a larger padded picture; rewriting the window in the
// SPS makes every decoder crop that picture back to the image's size.
#ifndef OSKELT_TOOL_CONFORMANCE_WINDOW_H
#define OSKELT_TOOL_CONFORMANCE_WINDOW_H

#include <cstdint>
#include <vector>

namespace tool {

// Rewrites every SPS NAL unit in the Annex B stream `stream` (start codes
// and all) so that its conformance window shows the top-left
// `visibleWidth` x `visibleHeight` samples of the coded picture. Other NAL
// units are copied unchanged. Returns false when an SPS cannot be parsed or
// is smaller than the visible size.
bool setConformanceWindow(const std::vector<uint8_t>& stream, int32_t visibleWidth,
                          int32_t visibleHeight, std::vector<uint8_t>& out);

} // namespace tool

#endif // OSKELT_TOOL_CONFORMANCE_WINDOW_H
