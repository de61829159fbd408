// Image fixtures for the image-decoder tests: Oskelt files assembled from the
// committed HEVC streams with the writer, and the oracle pictures of the same
// streams (plain libavcodec decodes, see ReferenceDecoder.h).
//
// Streams (paths relative to OSKELT_FIXTURE_DIR; tests/fixtures/README.md
// has the full list):
//   images/still.hevc               64x64, 1 picture
//   images/still_alpha.hevc         64x64, colour + alpha
//   images/animated.hevc            80x64, 3 pictures, low delay
//   images/animated_alpha.hevc      80x64, 3 frames as 6 pictures, colour/alpha interleaved
//   images/odd_still.hevc           pictures 102x76 for a 101x75 image
//   images/odd_still_alpha.hevc     the same with alpha (2 pictures)
//   images/odd_animated_alpha.hevc  the same, 3 frames with alpha (6 pictures)
//   streams/intra1080.hevc          1920x1080 intra still (benchmarks)
//   streams/lowdelay640.hevc        640x480, 30 pictures, low delay (benchmarks)
// The committed images/*.oskelt files are assembled from them by
// tools/writer/make_fixture_images.
#ifndef OSKELT_TEST_IMAGE_FIXTURES_H
#define OSKELT_TEST_IMAGE_FIXTURES_H

#include "support/ReferenceDecoder.h"
#include "writer/OskeltWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oskelt_test {

// The whole file at `path`; throws std::runtime_error when it can't be read.
std::vector<uint8_t> readFile(const std::string& path);

// OSKELT_FIXTURE_DIR + "/" + relativePath.
std::string fixturePath(const std::string& relativePath);

// Image types, with the codes the header parse reports for them.
enum class ImageKind {
    Still = 0,
    StillAlpha = 1,
    Animated = 3,
    AnimatedAlpha = 4
};

bool kindHasAlpha(ImageKind kind);
bool kindIsAnimated(ImageKind kind);

struct FixtureImageOptions {
    // Animated kinds: one delay per frame; empty gives 0 for every frame.
    std::vector<uint16_t> delays;
    std::vector<uint8_t> colorMap; // 3 * n bytes, animated kinds only
    std::vector<oskelt::WriterExtension> extensions;
    // Size written into the header; 0 takes the size of the stream's
    // pictures. Odd-sized images give their odd size here (the stream's
    // pictures are the size rounded up to even).
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t stillFrameBound = 1;
    // Frames taken from the stream: 0 takes all of them.
    size_t frameLimit = 0;
};

// The writer's description of an image made of the stream's pictures: every
// coded picture becomes a frame's colour payload, or with alpha, pictures
// 2k and 2k + 1 become frame k's colour and alpha payloads. Tests that want
// unusual files edit the result before writing it. Throws std::runtime_error
// on a stream whose pictures don't pair up, on delays that don't match the
// frame count, and the like.
oskelt::WriterImage fixtureWriterImage(const std::string& streamPath, ImageKind kind,
                                       const FixtureImageOptions& options = {});

// The bytes of that image as an Oskelt file (throws std::runtime_error when
// the writer refuses it).
std::vector<uint8_t> writeImage(const oskelt::WriterImage& image);
std::vector<uint8_t> assembleFixtureImage(const std::string& streamPath, ImageKind kind,
                                          const FixtureImageOptions& options = {});

// Oracle pictures of one frame: its colour picture and, for images with
// alpha, its alpha picture (whose luma plane is the alpha channel; empty,
// width 0, otherwise).
struct OracleFrame {
    ReferencePicture colour;
    ReferencePicture alpha;
};

// Decodes the stream with the reference decoder and pairs its pictures into
// frames as fixtureWriterImage does. The pictures are the stream's
// (odd-sized images: the size rounded up to even).
std::vector<OracleFrame> oracleFrames(const std::string& streamPath, bool hasAlpha,
                                      const ReferenceOptions& options = {});

} // namespace oskelt_test

#endif // OSKELT_TEST_IMAGE_FIXTURES_H
