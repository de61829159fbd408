/*
 * Builds Oskelt files and the pictures expected from them out of the same HEVC streams.
 * fixtureWriterImage splits a stream into coded pictures and assigns them to frames, and
 * writeImage serialises the result. oracleFrames decodes the whole stream with the reference
 * decoder and pairs its output with the same stride, so frame k means the same on both sides.
 * Input that does not fit is reported by throwing std::runtime_error, which keeps a bad fixture
 * from passing as a decoder result.
 */
#include "support/ImageFixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace oskelt_test {
namespace {

// Each entry holds the bytes of one coded picture. Throwing on an empty list lets the caller use
// pictures[0] without a check.
std::vector<std::vector<uint8_t>> streamPictures(const std::string& streamPath) {
    const std::vector<uint8_t> stream = readFile(fixturePath(streamPath));
    auto pictures = oskelt::splitAccessUnits(stream.data(), stream.size());
    if (pictures.empty()) {
        throw std::runtime_error(streamPath + ": no coded picture");
    }
    return pictures;
}

// Stride from one frame's colour picture to the next. The writer and oracle sides both use it, so
// their pairing can't drift apart.
size_t picturesPerFrame(bool hasAlpha) {
    return hasAlpha ? 2 : 1;
}

} // namespace

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw std::runtime_error("error reading " + path);
    }
    return bytes;
}

std::string fixturePath(const std::string& relativePath) {
    return std::string(OSKELT_FIXTURE_DIR) + "/" + relativePath;
}

bool kindHasAlpha(ImageKind kind) {
    return kind == ImageKind::StillAlpha || kind == ImageKind::AnimatedAlpha;
}

bool kindIsAnimated(ImageKind kind) {
    return kind == ImageKind::Animated || kind == ImageKind::AnimatedAlpha;
}

oskelt::WriterImage fixtureWriterImage(const std::string& streamPath, ImageKind kind,
                                       const FixtureImageOptions& options) {
    const auto pictures = streamPictures(streamPath);
    const bool hasAlpha = kindHasAlpha(kind);
    const size_t perFrame = picturesPerFrame(hasAlpha);
    // Six pictures with alpha make three frames; five would leave the last colour picture without
    // its alpha.
    if (pictures.size() % perFrame != 0) {
        throw std::runtime_error(streamPath + ": odd picture count for an image with alpha");
    }
    size_t frames = pictures.size() / perFrame;
    // The limit is applied before the delays are checked, so a three-frame stream limited to two
    // needs two delays, not three.
    if (options.frameLimit != 0) {
        if (options.frameLimit > frames) {
            throw std::runtime_error(streamPath + ": fewer frames than the limit asked for");
        }
        frames = options.frameLimit;
    }
    if (!options.delays.empty() && options.delays.size() != frames) {
        throw std::runtime_error(streamPath + ": " + std::to_string(options.delays.size()) +
                                 " delays for " + std::to_string(frames) + " frames");
    }

    oskelt::WriterImage image;
    image.hasAlpha = hasAlpha;
    image.animated = kindIsAnimated(kind);
    image.stillFrameBound = options.stillFrameBound;
    image.colorMap = options.colorMap;
    image.extensions = options.extensions;
    image.width = options.width;
    image.height = options.height;
    // One missing dimension is enough to need the decode, but a given one is kept: width 101 and
    // height 0 on 102x76 pictures give 101x76.
    if (image.width == 0 || image.height == 0) {
        // The first picture decodes on its own: it carries the parameter sets.
        const auto first = referenceDecode(pictures[0]);
        if (first.empty()) {
            throw std::runtime_error(streamPath + ": first picture does not decode");
        }
        image.width = image.width ? image.width : uint32_t(first[0].width);
        image.height = image.height ? image.height : uint32_t(first[0].height);
    }
    for (size_t i = 0; i < frames; ++i) {
        oskelt::WriterFrame frame;
        // With alpha, frame 1 takes picture 2 as colour and picture 3 as alpha; without it,
        // picture 1 as colour.
        frame.colour = pictures[i * perFrame];
        if (hasAlpha) {
            frame.alpha = pictures[i * perFrame + 1];
        }
        if (!options.delays.empty()) {
            frame.delay = options.delays[i];
        }
        image.frames.push_back(std::move(frame));
    }
    return image;
}

std::vector<uint8_t> writeImage(const oskelt::WriterImage& image) {
    std::vector<uint8_t> file;
    std::string error;
    if (!oskelt::writeOskelt(image, &file, &error)) {
        throw std::runtime_error("writer refused the image: " + error);
    }
    return file;
}

std::vector<uint8_t> assembleFixtureImage(const std::string& streamPath, ImageKind kind,
                                          const FixtureImageOptions& options) {
    return writeImage(fixtureWriterImage(streamPath, kind, options));
}

// No frame limit applies here, so an image built with one has fewer frames than this returns.
std::vector<OracleFrame> oracleFrames(const std::string& streamPath, bool hasAlpha,
                                      const ReferenceOptions& options) {
    std::vector<ReferencePicture> pictures =
        referenceDecode(readFile(fixturePath(streamPath)), options);
    const size_t perFrame = picturesPerFrame(hasAlpha);
    // This counts decoded pictures, not coded ones, so a picture the reference decoder fails to
    // output shows up here unless the count still divides evenly.
    if (pictures.empty() || pictures.size() % perFrame != 0) {
        throw std::runtime_error(streamPath + ": " + std::to_string(pictures.size()) +
                                 " decoded pictures do not form whole frames");
    }
    std::vector<OracleFrame> frames(pictures.size() / perFrame);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each picture belongs to exactly one frame, so its planes can be moved out instead of
        // copied.
        frames[i].colour = std::move(pictures[i * perFrame]);
        if (hasAlpha) {
            frames[i].alpha = std::move(pictures[i * perFrame + 1]);
        }
    }
    return frames;
}

} // namespace oskelt_test
