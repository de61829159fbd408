// JPEG through libjpeg(-turbo), fed the decoded rows one at a time.
#ifndef OSKELT_TOOL_JPEG_OUTPUT_H
#define OSKELT_TOOL_JPEG_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace tool {

// `quality` is libjpeg's (and cjpeg's) scale, 0 to 100: 100 quantises
// least. Chroma keeps full resolution from 90 up and is halved both ways
// below, as cameras write. Alpha (channels 4) is dropped. Returns false with
// libjpeg's message in `message` when it fails.
bool writeJpeg(FILE* file, const uint8_t* pixels, int32_t width, int32_t height, int channels,
               int quality, std::string& message);

} // namespace tool

#endif // OSKELT_TOOL_JPEG_OUTPUT_H
