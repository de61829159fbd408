// Values the format cannot hold, and requests that would lose data, are
// refused; the largest values that fit are written.
#include "writer/OskeltWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using oskelt::WriterExtension;
using oskelt::WriterFrame;
using oskelt::WriterImage;

// Probes the writer on both sides of its limits. A table of cases pairs a function that builds an
// image with the expected verdict, and one parameterised test runs them all, checking that a
// refusal leaves the output empty and gives an error text. The builders start from a small valid
// image and change what the case is about, so a refusal can be traced to that change. Separate
// tests then look at the bytes of the largest images and at a null output.
const Bytes kPicture{0, 0, 1, 0x26, 0x01, 0xAF};

WriterImage stillImage() {
    WriterImage image;
    image.width = 16;
    image.height = 16;
    image.frames.push_back(WriterFrame{kPicture, {}, 0});
    return image;
}

// The flag and the alpha picture are set together, because hasAlpha with an empty alpha picture is
// refused, as the "alpha missing" case shows.
WriterImage animatedAlphaImage() {
    WriterImage image = stillImage();
    image.animated = true;
    image.hasAlpha = true;
    image.frames[0].alpha = kPicture;
    return image;
}

struct LimitCase {
    // Also becomes part of the test's name, so it must stay unique once its punctuation is
    // replaced.
    const char* name;
    // A function rather than a finished image, so the images with tens of thousands of frames are
    // built only when their case runs.
    std::function<WriterImage()> make;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LimitCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class WriterLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WriterLimits, AcceptsOrRefuses) {
    const LimitCase& c = GetParam();
    // Starts out filled, so a refusal passes only if the writer has cleared the old contents.
    Bytes out{1, 2, 3};
    std::string error;
    const bool ok = oskelt::writeOskelt(c.make(), &out, &error);
    EXPECT_EQ(ok, c.accepted) << error;
    if (c.accepted) {
        EXPECT_FALSE(out.empty());
    } else {
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(error.empty());
    }
}

WriterImage withSize(uint32_t w, uint32_t h) {
    WriterImage image = stillImage();
    image.width = w;
    image.height = h;
    return image;
}

// The frames stay default-made, with empty pictures, which keeps 65535 of them cheap.
WriterImage animatedFrames(size_t n) {
    WriterImage image;
    image.animated = true;
    image.frames.resize(n);
    return image;
}

// The image has one frame, so beforeFrame 0 is ahead of it, 1 is behind it and 2 is out of range.
WriterImage withExtension(uint16_t tag, size_t length, size_t beforeFrame) {
    WriterImage image = stillImage();
    image.extensions.push_back(WriterExtension{tag, Bytes(length, 0x5A), beforeFrame});
    return image;
}

// Takes bytes, not entries: an entry has three, so 4 bytes are no whole number of entries.
WriterImage withColourMapBytes(size_t n) {
    WriterImage image = animatedAlphaImage();
    image.colorMap.assign(n, 7);
    return image;
}

// Sizes are stored in three bytes, counts and extension lengths in two, hence the pairs around
// 2^24 and 65536. Tag 0xFFE0 is refused for extensions because it marks a frame block.
const LimitCase kCases[] = {
    {"width 2^24-1", [] { return withSize((1u << 24) - 1, 1); }, true},
    {"width 2^24", [] { return withSize(1u << 24, 1); }, false},
    {"height 2^24", [] { return withSize(1, 1u << 24); }, false},
    {"65535 frames", [] { return animatedFrames(65535); }, true},
    {"65536 frames", [] { return animatedFrames(65536); }, false},
    {"extension 65535 bytes", [] { return withExtension(1, 65535, 1); }, true},
    {"extension 65536 bytes", [] { return withExtension(1, 65536, 1); }, false},
    {"extension empty", [] { return withExtension(1, 0, 0); }, false},
    {"extension tag 0xFFE0", [] { return withExtension(0xFFE0, 4, 0); }, false},
    {"extension tag 0x0015", [] { return withExtension(0x0015, 4, 0); }, true},
    {"extension after last frame", [] { return withExtension(1, 4, 1); }, true},
    {"extension past last frame", [] { return withExtension(1, 4, 2); }, false},
    {"colour map 65535 entries", [] { return withColourMapBytes(3 * 65535); }, true},
    {"colour map 65536 entries", [] { return withColourMapBytes(3 * 65536); }, false},
    {"colour map of 4 bytes", [] { return withColourMapBytes(4); }, false},
    {"colour map in a still",
     [] {
         WriterImage image = stillImage();
         image.colorMap = {1, 2, 3};
         return image;
     },
     false},
    {"delay in a still",
     [] {
         WriterImage image = stillImage();
         image.frames[0].delay = 1;
         return image;
     },
     false},
    {"header frame count in a still",
     [] {
         WriterImage image = stillImage();
         image.headerFrameCount = 1;
         return image;
     },
     false},
    {"still-frame bound 15",
     [] {
         WriterImage image = stillImage();
         // The bound has the low four bits of the flags byte, so 15 fills them and 16 would run
         // into bit 4.
         image.stillFrameBound = 15;
         return image;
     },
     true},
    {"still-frame bound 16",
     [] {
         WriterImage image = stillImage();
         image.stillFrameBound = 16;
         return image;
     },
     false},
    {"extra flag bit 4 and 7",
     [] {
         WriterImage image = stillImage();
         image.extraFlags = 0x90;
         return image;
     },
     true},
    {"extra flag alpha bit",
     [] {
         WriterImage image = stillImage();
         // This bit belongs to hasAlpha; setting it here would announce alpha that the image does
         // not have.
         image.extraFlags = 0x20;
         return image;
     },
     false},
    {"extra flag bound bit",
     [] {
         WriterImage image = stillImage();
         image.extraFlags = 0x01;
         return image;
     },
     false},
    {"alpha missing",
     [] {
         WriterImage image = animatedAlphaImage();
         image.frames[0].alpha.clear();
         return image;
     },
     false},
    {"alpha in an image without alpha",
     [] {
         WriterImage image = stillImage();
         image.frames[0].alpha = kPicture;
         return image;
     },
     false},
    {"animated frame header 8",
     [] {
         WriterImage image = animatedAlphaImage();
         // Tag, H, P and delay need 2 + 1 + 4 + 2 = 9 bytes, so 8 would cut into the delay.
         image.frameHeaderLength = 8;
         return image;
     },
     false},
    {"animated frame header 9",
     [] {
         WriterImage image = animatedAlphaImage();
         image.frameHeaderLength = 9;
         return image;
     },
     true},
    {"still frame header 6",
     [] {
         WriterImage image = stillImage();
         image.frameHeaderLength = 6;
         return image;
     },
     false},
    {"still frame header 255",
     [] {
         WriterImage image = stillImage();
         // The largest value the single H byte can hold.
         image.frameHeaderLength = 255;
         return image;
     },
     true},
    {"alpha header 6",
     [] {
         WriterImage image = animatedAlphaImage();
         image.alphaHeaderLength = 6;
         return image;
     },
     false},
    {"alpha header 7 in an animation",
     [] {
         WriterImage image = animatedAlphaImage();
         // An alpha header has no delay even in an animation, so 7 bytes are enough.
         image.alphaHeaderLength = 7;
         return image;
     },
     true},
};

// GoogleTest wants letters, digits and underscores in these names, so "width 2^24-1" becomes
// "width_2_24_1".
INSTANTIATE_TEST_SUITE_P(Cases, WriterLimits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(WriterLimitsEdges, LargestValuesAreWrittenInFull) {
    WriterImage image = animatedFrames(65535);
    image.width = (1u << 24) - 1;
    // One less than the width, so swapped fields would show: the height's low byte is FE, not FF.
    image.height = (1u << 24) - 2;
    image.colorMap.assign(3 * 65535, 9);
    Bytes out;
    ASSERT_TRUE(oskelt::writeOskelt(image, &out, nullptr));
    // Width at 14, height at 17, frame count at 21, colour count at 23.
    EXPECT_EQ(Bytes(out.begin() + 14, out.begin() + 20),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(out.begin() + 21, out.begin() + 25), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    // Header 25 + 3 * 65535 bytes, then 65535 empty frame blocks of 9 bytes.
    EXPECT_EQ(out.size(), 25u + 3u * 65535u + 9u * 65535u);
}

TEST(WriterLimitsEdges, ExtensionOfMaximalLengthCarriesItsLength) {
    Bytes out;
    ASSERT_TRUE(oskelt::writeOskelt(withExtension(0x0042, 65535, 0), &out, nullptr));
    // The extension stands right behind the 15-byte still header at 6.
    EXPECT_EQ(Bytes(out.begin() + 21, out.begin() + 25), (Bytes{0x42, 0x00, 0xFF, 0xFF}));
    // Magic and header take 21 bytes, the extension's tag and length 4, its data 65535, then a
    // 7-byte frame header and the 6-byte picture: 65573 in all.
    EXPECT_EQ(out.size(), 21u + 4u + 65535u + 7u + kPicture.size());
}

TEST(WriterLimitsEdges, NullOutputIsRefused) {
    std::string error;
    // The error text is still filled in when there is nowhere to put the file.
    EXPECT_FALSE(oskelt::writeOskelt(stillImage(), nullptr, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
