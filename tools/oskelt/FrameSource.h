// Where encode takes its frames from: any picture source FFmpeg reads, or
// another Oskelt file.
#ifndef OSKELT_TOOL_FRAME_SOURCE_H
#define OSKELT_TOOL_FRAME_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tool {

struct SourceFrame {
    std::vector<uint8_t> rgba; // width * height * 4, packed rows
    int64_t ptsUs = 0;         // display time from the first frame, microseconds
    int64_t durationUs = 0;    // as the source states it; 0 when unknown
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The size of the first frame (as displayed); later frames are scaled to it.
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // Whether the source's pixel layout carries alpha.
    virtual bool hasAlpha() const = 0;
    // Frame count the source announces, 0 when it does not.
    virtual int64_t announcedFrames() const = 0;
    // The next frame, or false at the end of the source.
    virtual bool next(SourceFrame& frame) = 0;
    // Whether the frames handed out were turned or mirrored as the source's
    // orientation asked (known after the first frame).
    virtual bool turned() const { return false; }
};

// Whether the file starts with the Oskelt magic.
bool startsAsOskelt(const std::string& path);

// An Oskelt file (by its first bytes) through the decoding library, else
// whatever FFmpeg opens. `autorotate` turns pictures as the source's
// orientation (EXIF, display matrix) says.
std::unique_ptr<FrameSource> openFrameSource(const std::string& path, bool autorotate);

} // namespace tool

#endif // OSKELT_TOOL_FRAME_SOURCE_H
