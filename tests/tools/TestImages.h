// Pictures for the tool tests: synthetic sources, PNG files written and
// read with libpng, animations written and inspected with libavformat, and
// the PSNR between two pictures.
#ifndef OSKELT_TESTS_TOOLS_TEST_IMAGES_H
#define OSKELT_TESTS_TOOLS_TEST_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0; // 3 RGB or 4 RGBA
    std::vector<uint8_t> pixels;

    const uint8_t* at(int x, int y) const {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
    }
};

// Smooth colour and alpha ramps that change with `frame`: content that
// 4:2:0 HEVC at high quality keeps within 40 dB.
Picture syntheticPicture(int width, int height, bool withAlpha, int frame = 0);

void writePngFile(const std::string& path, const Picture& picture);
// Reads a PNG file or PNG bytes with libpng; throws on anything but an
// 8-bit RGB or RGBA PNG.
Picture readPngFile(const std::string& path);
Picture readPngBytes(const std::vector<uint8_t>& bytes);

// Writes an RGB picture as a JPEG (full-range BT.601 YUV 4:2:0, converted
// with the equations written out) and reads it back: the RGB a JPEG viewer
// shows, from the decoded YUV with the same equations (chroma repeated).
void writeJpegFile(const std::string& path, const Picture& rgb);
Picture readJpegAsRgb(const std::string& path);

// Writes an APNG animation (RGBA or RGB) whose frame i lasts delaysMs[i].
void writeApngFile(const std::string& path, const std::vector<Picture>& frames,
                   const std::vector<int>& delaysMs);

struct AnimationTiming {
    std::string codec;
    int frames = 0;
    std::vector<int64_t> durationsUs; // one per frame, from the container
};
// Reads an animation's packets with libavformat.
AnimationTiming readAnimationTiming(const std::string& path);

// Decodes every frame of an animation with libavcodec, as RGBA.
std::vector<Picture> readAnimationFrames(const std::string& path);

// Frame durations of an animated WebP file, in milliseconds, from its ANMF
// chunks (FFmpeg 5.1 reads no animated WebP).
std::vector<int> webpFrameDurationsMs(const std::vector<unsigned char>& file);

// The first picture of any file libavformat opens, decoded by libavcodec
// and converted to RGBA by libswscale, with what the file says of it.
struct DecodedFile {
    std::string codec;           // libavcodec's name, e.g. "mjpeg", "tiff"
    bool formatHasAlpha = false; // the decoded pixel layout carries alpha
    Picture rgba;
};
DecodedFile decodeWithFfmpeg(const std::string& path);

// Frames of an animated (or still) WebP decoded by libwebp's demuxer, as
// RGBA, with the time each frame starts and the animation's end.
struct WebpAnimation {
    std::vector<Picture> frames;
    std::vector<int> startMs;
    int endMs = 0;
    int loopCount = -1;
};
WebpAnimation readWebpAnimation(const std::string& path);

// Writes a QuickTime clip of `frames` copies of `picture` (PNG coded)
// whose display matrix turns it `degreesClockwise`.
void writeTurnedClip(const std::string& path, const Picture& picture, int frames,
                     double degreesClockwise);

// Runs the FFmpeg command-line program with `args` (quiet, overwriting);
// throws when it fails. For sources libavformat cannot write in a few
// lines (GIF, clips with a rotation).
void runFfmpeg(const std::string& args);

// Turns an RGB(A) picture a quarter turn clockwise.
Picture turnedClockwise(const Picture& p);

// PSNR of channel `channel` between two pictures of one size; 99 when equal.
double psnr(const Picture& a, const Picture& b, int channel);
// PSNR over R, G and B together.
double psnrRgb(const Picture& a, const Picture& b);

#endif // OSKELT_TESTS_TOOLS_TEST_IMAGES_H
