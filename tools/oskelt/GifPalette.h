// 256-colour pictures for GIF output through libavfilter's palettegen and
// paletteuse: a palette of its own for every frame, one entry kept for
// transparency.
#ifndef OSKELT_TOOL_GIF_PALETTE_H
#define OSKELT_TOOL_GIF_PALETTE_H

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
struct AVFrame;
}

namespace tool {

class GifPalette {
public:
    // `hasAlpha` keeps a palette entry for transparent pixels (alpha below
    // 128); `what` names the output in messages.
    GifPalette(int32_t width, int32_t height, bool hasAlpha, std::string what);
    ~GifPalette();
    GifPalette(const GifPalette&) = delete;
    GifPalette& operator=(const GifPalette&) = delete;

    // Hands in an RGBA picture (packed rows) with its timestamp.
    void push(const uint8_t* rgba, int64_t pts);
    // After the last picture.
    void end();
    // The next paletted picture (PAL8, timestamp kept) into `frame`, or
    // false when none is ready yet.
    bool pull(AVFrame* frame);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tool

#endif // OSKELT_TOOL_GIF_PALETTE_H
