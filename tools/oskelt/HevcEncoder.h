// Codes 8-bit 4:2:0 pictures into one low-delay HEVC stream with x265.
#ifndef OSKELT_TOOL_HEVC_ENCODER_H
#define OSKELT_TOOL_HEVC_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// A planar 4:2:0 picture: Y of width x height, U and V of half that, rows
// packed.
struct YuvPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
};

struct EncoderSettings {
    int32_t width = 0; // coded picture size, both even
    int32_t height = 0;
    int32_t ctuSize = 64;
    int32_t quality = 50; // 0 to 100
    std::string preset = "medium";
    bool verbose = false;
    // An IDR picture (which drops every reference, closing the group of
    // pictures) every `keyint` pictures.
    int32_t keyint = 250;
};

// Every picture's coded bytes come out in input order, one access unit per
// picture: no B-frames and no lookahead, so colour and alpha pictures can
// share one stream and one decoder.
class HevcEncoder {
public:
    explicit HevcEncoder(const EncoderSettings& settings);
    ~HevcEncoder();
    HevcEncoder(const HevcEncoder&) = delete;
    HevcEncoder& operator=(const HevcEncoder&) = delete;

    void encode(const YuvPicture& picture);
    // Codes what is still queued; then every picture has come out.
    void flush();

    // Access units in picture order (Annex B, with start codes). The first
    // carries the VPS, SPS and PPS.
    std::vector<std::vector<uint8_t>>& accessUnits() { return units_; }
    int64_t picturesIn() const { return picturesIn_; }

private:
    void collect(uint32_t nalCount, void* nals);

    void* param_ = nullptr;
    void* encoder_ = nullptr;
    void* picture_ = nullptr;
    int64_t picturesIn_ = 0;
    std::vector<std::vector<uint8_t>> units_;
};

// x265's CRF for a quality of 0 (smallest) to 100 (best).
double crfForQuality(int32_t quality);

} // namespace tool

#endif // OSKELT_TOOL_HEVC_ENCODER_H
