// Assembles the .oskelt image fixtures from the HEVC streams under a fixture
// folder (tests/fixtures): images/<name>.hevc, and for the benchmark images
// streams/<name>.hevc. Writes images/<name>.oskelt.
//
//   make_fixture_images <fixture folder>
#include "writer/OskeltWriter.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Filled by position in recipes(), so reordering or inserting a field means changing every entry
// there.
struct Recipe {
    const char* output; // images/<output>.oskelt
    const char* stream; // relative to the fixture folder
    uint32_t width, height;
    bool hasAlpha, animated;
    // Its length also sets how many frames assemble() expects from the stream; a still image
    // leaves it empty and counts as one frame.
    std::vector<uint16_t> delays; // one per frame when animated
    std::vector<uint8_t> colorMap;
    std::vector<oskelt::WriterExtension> extensions;
};

// Copies the characters without the terminating zero, so "first" gives 5 bytes of extension data.
std::vector<uint8_t> text(const char* s) {
    return std::vector<uint8_t>(s, s + std::char_traits<char>::length(s));
}

// A predictable pattern that wraps at 256: 1, 8, 15, ... 253, then 4. As 7 and 256 share no
// factor, no value repeats within the first 256 bytes.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = uint8_t(i * 7 + 1);
    }
    return bytes;
}

std::vector<Recipe> recipes() {
    const std::vector<uint8_t> twoColours{0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0};
    // The "extensions" entry reuses the animated_alpha stream with other delays. Its blocks cover
    // the position before the first frame, two blocks sharing position 2, and position 3 behind
    // the last frame; one of them carries 0x0015, the header block's own tag, which the writer
    // accepts for an extension.
    return {
        {"still", "images/still.hevc", 64, 64, false, false, {}, {}, {}},
        {"still_alpha", "images/still_alpha.hevc", 64, 64, true, false, {}, {}, {}},
        {"animated", "images/animated.hevc", 80, 64, false, true, {10, 20, 30}, twoColours, {}},
        {"animated_alpha",
         "images/animated_alpha.hevc",
         80,
         64,
         true,
         true,
         {40, 0, 65535},
         {},
         {}},
        {"odd_still", "images/odd_still.hevc", 101, 75, false, false, {}, {}, {}},
        {"odd_still_alpha", "images/odd_still_alpha.hevc", 101, 75, true, false, {}, {}, {}},
        {"odd_animated_alpha",
         "images/odd_animated_alpha.hevc",
         101,
         75,
         true,
         true,
         {1, 2, 3},
         {},
         {}},
        {"extensions",
         "images/animated_alpha.hevc",
         80,
         64,
         true,
         true,
         {10, 20, 30},
         twoColours,
         {{0x0001, text("first"), 0},
          {0x0015, {1, 2, 3}, 2},
          {0x7777, counting(200), 2},
          {0x0002, text("last"), 3}}},
        {"still_1080", "streams/intra1080.hevc", 1920, 1080, false, false, {}, {}, {}},
        {"animated_640",
         "streams/lowdelay640.hevc",
         640,
         480,
         false,
         true,
         std::vector<uint16_t>(30, 4),
         {},
         {}},
    };
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is the normal outcome, so only a hard read error counts as
    // failure. An empty file succeeds here and is caught by the picture count in assemble().
    return !in.bad();
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If opening failed, the stream is already in a failed state, this write does nothing and the
    // result below is false.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool assemble(const std::string& folder, const Recipe& recipe) {
    std::vector<uint8_t> stream;
    if (!readFile(folder + "/" + recipe.stream, stream)) {
        std::fprintf(stderr, "%s: cannot read %s\n", recipe.output, recipe.stream);
        return false;
    }
    const auto pictures = oskelt::splitAccessUnits(stream.data(), stream.size());
    // With alpha the stream alternates colour and alpha pictures, so frame i owns pictures 2i and
    // 2i + 1.
    const size_t perFrame = recipe.hasAlpha ? 2 : 1;
    const size_t frames = recipe.animated ? recipe.delays.size() : 1;
    // An exact match is required, as the loop below indexes `pictures` without further checks. For
    // animated_alpha, 3 delays times 2 pictures make 6.
    if (pictures.size() != frames * perFrame) {
        std::fprintf(stderr, "%s: %zu pictures in %s, expected %zu\n", recipe.output,
                     pictures.size(), recipe.stream, frames * perFrame);
        return false;
    }
    oskelt::WriterImage image;
    image.width = recipe.width;
    image.height = recipe.height;
    image.hasAlpha = recipe.hasAlpha;
    image.animated = recipe.animated;
    image.colorMap = recipe.colorMap;
    image.extensions = recipe.extensions;
    for (size_t i = 0; i < frames; ++i) {
        oskelt::WriterFrame frame;
        frame.colour = pictures[i * perFrame];
        if (recipe.hasAlpha) {
            frame.alpha = pictures[i * perFrame + 1];
        }
        // The writer refuses a nonzero delay in a still image, and `delays` is empty there, so it
        // must not be indexed.
        if (recipe.animated) {
            frame.delay = recipe.delays[i];
        }
        image.frames.push_back(std::move(frame));
    }
    std::vector<uint8_t> file;
    std::string error;
    if (!oskelt::writeOskelt(image, &file, &error)) {
        std::fprintf(stderr, "%s: %s\n", recipe.output, error.c_str());
        return false;
    }
    // The stream of a recipe may come from another folder, but the result goes to images/, which
    // must already exist because opening a file does not create it.
    const std::string path = folder + "/images/" + recipe.output + ".oskelt";
    if (!writeFile(path, file)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fixture folder>\n", argv[0]);
        return 2;
    }
    bool ok = true;
    for (const Recipe& recipe : recipes()) {
        // assemble() stands on the left of && so that it runs even after an earlier failure; one
        // run then reports every broken fixture and still writes the others.
        ok = assemble(argv[1], recipe) && ok;
    }
    return ok ? 0 : 1;
}
