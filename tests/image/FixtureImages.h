// The committed fixture streams as images of every kind, for tests that
// check every kind against libavcodec's decode of the same pictures.
#ifndef OSKELT_TESTS_IMAGE_FIXTURE_IMAGES_H
#define OSKELT_TESTS_IMAGE_FIXTURE_IMAGES_H

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"

namespace fixture_images {

using oskelt_test::ImageKind;

struct Fixture {
    std::string name;
    std::string stream;
    ImageKind kind;
    uint32_t width, height; // 0: the pictures' size
};

// The odd sizes are 101x75: two bands of rows (64 and 11) for row output.
inline const Fixture kFixtures[] = {
    {"Still", "images/still.hevc", ImageKind::Still, 0, 0},
    {"StillAlpha", "images/still_alpha.hevc", ImageKind::StillAlpha, 0, 0},
    {"Animated", "images/animated.hevc", ImageKind::Animated, 0, 0},
    {"AnimatedAlpha", "images/animated_alpha.hevc", ImageKind::AnimatedAlpha, 0, 0},
    {"OddStill", "images/odd_still.hevc", ImageKind::Still, 101, 75},
    {"OddStillAlpha", "images/odd_still_alpha.hevc", ImageKind::StillAlpha, 101, 75},
    {"OddAnimatedAlpha", "images/odd_animated_alpha.hevc", ImageKind::AnimatedAlpha, 101, 75},
};

inline void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

inline std::vector<uint8_t> build(const Fixture& f, oskelt_test::FixtureImageOptions options = {}) {
    options.width = f.width;
    options.height = f.height;
    return oskelt_test::assembleFixtureImage(f.stream, f.kind, options);
}

inline std::vector<oskelt_test::OracleFrame> oracleOf(const Fixture& f) {
    return oskelt_test::oracleFrames(f.stream, oskelt_test::kindHasAlpha(f.kind));
}

inline const Fixture& fixture(const std::string& name) {
    for (const Fixture& f : kFixtures)
        if (f.name == name)
            return f;
    throw std::runtime_error("no fixture " + name);
}

} // namespace fixture_images

#endif // OSKELT_TESTS_IMAGE_FIXTURE_IMAGES_H
