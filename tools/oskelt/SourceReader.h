// Reads the frames of any still image, animation or video that
// libavformat opens, as RGBA pictures with their display times.
#ifndef OSKELT_TOOL_SOURCE_READER_H
#define OSKELT_TOOL_SOURCE_READER_H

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

class SourceReader {
public:
    explicit SourceReader(const std::string& path);
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // The size of the first frame; later frames are scaled to it.
    int32_t width() const;
    int32_t height() const;
    // Whether the source's pixel layout carries alpha.
    bool hasAlpha() const;
    // Frame count the container announces, 0 when it does not.
    int64_t announcedFrames() const;

    // The next frame, or false at the end of the source.
    bool next(SourceFrame& frame);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tool

#endif // OSKELT_TOOL_SOURCE_READER_H
