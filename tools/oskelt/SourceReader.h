// Reads the frames of any still image, animation or video that
// libavformat opens, as RGBA pictures with their display times, turned as
// the source's orientation says.
#ifndef OSKELT_TOOL_SOURCE_READER_H
#define OSKELT_TOOL_SOURCE_READER_H

#include <cstdint>
#include <memory>
#include <string>

#include "oskelt/FrameSource.h"

namespace tool {

class SourceReader : public FrameSource {
public:
    // `autorotate`: apply the EXIF orientation or display matrix.
    SourceReader(const std::string& path, bool autorotate);
    ~SourceReader() override;
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    int32_t width() const override;
    int32_t height() const override;
    bool hasAlpha() const override;
    int64_t announcedFrames() const override;
    bool next(SourceFrame& frame) override;
    bool turned() const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tool

#endif // OSKELT_TOOL_SOURCE_READER_H
