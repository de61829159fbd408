// A still with alpha (200x100) and a five-frame animation (64x48, delays 40
// to 120 ms), coded once per test program from synthetic pictures.
#ifndef OSKELT_TESTS_TOOLS_CODED_SOURCES_H
#define OSKELT_TESTS_TOOLS_CODED_SOURCES_H

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/TestImages.h"
#include "tools/ToolRunner.h"

// Writes a synthetic PNG and a synthetic APNG into a temporary directory and has the tool encode
// both, after which tests take the coded files by path from one shared instance. The first call to
// get() does all this work, and a nonzero exit code from the tool is thrown out of that call.
class Coded {
public:
    // If the constructor throws, the static stays uninitialised and the next call tries the whole
    // encoding again.
    static const Coded& get() {
        static Coded c;
        return c;
    }
    TempDir dir;
    std::string still() const { return dir.file("still.oskelt"); }
    std::string animation() const { return dir.file("anim.oskelt"); }

private:
    Coded() {
        writePngFile(dir.file("still.png"), syntheticPicture(200, 100, true));
        std::vector<Picture> frames;
        for (int i = 0; i < 5; ++i) {
            frames.push_back(syntheticPicture(64, 48, false, i));
        }
        writeApngFile(dir.file("anim.apng"), frames, {40, 60, 80, 100, 120});
        for (const char* n : {"still", "anim"}) {
            const std::string src = dir.file(std::string(n) + (n[0] == 's' ? ".png" : ".apng"));
            const ToolResult r =
                runTool({"encode", src, "-q", "95", "-o", dir.file(std::string(n) + ".oskelt")});
            if (r.exitCode != 0) {
                throw std::runtime_error(r.describe());
            }
        }
    }
};

#endif // OSKELT_TESTS_TOOLS_CODED_SOURCES_H
