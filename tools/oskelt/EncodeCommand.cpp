// oskelt encode: any picture source FFmpeg reads, coded as an Oskelt file.
#include <cstdio>

#include "oskelt/CommandLine.h"
#include "oskelt/Commands.h"
#include "oskelt/ConformanceWindow.h"
#include "oskelt/FileIo.h"
#include "oskelt/HevcEncoder.h"
#include "oskelt/PictureLayout.h"
#include "oskelt/Progress.h"
#include "oskelt/SourceReader.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"
#include "writer/OskeltWriter.h"

namespace tool {

const char* const kEncodeHelp =
    "usage: oskelt encode IN -o OUT.oskelt [--quality Q] [--preset P] [--ext TAG=FILE]...\n"
    "                     [--no-alpha] [--max-frames N] [--verbose]\n"
    "\n"
    "Reads any still image, animation or video that FFmpeg opens (PNG, JPEG, GIF,\n"
    "APNG, WebP, video files) and codes its frames with x265: 8-bit 4:2:0, no\n"
    "B-frames, one stream. When the source's pixel layout has alpha, every frame's\n"
    "alpha follows it as a second picture in the same stream. A single frame gives\n"
    "a still image; more give an animation whose delays are the source's frame\n"
    "times in milliseconds (0 to 65535).\n"
    "\n"
    "  -o, --output PATH   the Oskelt file to write (required)\n"
    "  --quality Q         0 (smallest) to 100 (best), default 50; x265 CRF is\n"
    "                      51 * (100 - Q) / 100\n"
    "  --preset P          x265 speed preset, ultrafast to placebo (default medium)\n"
    "  --ext TAG=FILE      add an extension block with tag TAG (decimal or 0x hex,\n"
    "                      not 0xFFE0) holding FILE's bytes (1 to 65535); repeatable\n"
    "  --no-alpha          code colour only, even when the source has alpha\n"
    "  --max-frames N      take at most the first N frames\n"
    "  --verbose           let x265 report what it does\n";

namespace {

constexpr uint32_t kTagFrame = 0xFFE0;
constexpr int64_t kMaxFrames = 65535;
constexpr int32_t kMaxSide = 0xFFFFFF;

struct EncodeOptions {
    std::string input;
    std::string output;
    int32_t quality = 50;
    std::string preset = "medium";
    std::vector<oskelt::WriterExtension> extensions;
    bool noAlpha = false;
    int64_t maxFrames = kMaxFrames;
    bool verbose = false;
};

oskelt::WriterExtension parseExtension(const std::string& argument) {
    const size_t eq = argument.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == argument.size()) {
        usageError("--ext takes TAG=FILE, not '" + argument + "'");
    }
    const uint32_t tag = parseTag(argument.substr(0, eq));
    if (tag == kTagFrame) {
        usageError("--ext: tag 0xFFE0 marks frame blocks and cannot name an extension");
    }
    const std::string path = argument.substr(eq + 1);
    std::vector<uint8_t> data = readWholeFile(path);
    if (data.empty() || data.size() > 0xFFFF) {
        failure("--ext: " + path + " holds " + std::to_string(data.size()) +
                " bytes; an extension block holds 1 to 65535");
    }
    return oskelt::WriterExtension{uint16_t(tag), std::move(data), 0};
}

EncodeOptions parseOptions(const std::vector<std::string>& args) {
    ArgCursor cursor(args);
    EncodeOptions o;
    std::vector<std::string> extensionArguments;
    while (!cursor.done()) {
        const std::string arg = cursor.take();
        if (arg == "-o" || arg == "--output") {
            o.output = cursor.value(arg);
            if (o.output.empty() || o.output == "-") {
                usageError("encode: " + arg + " needs a file path");
            }
        } else if (arg == "--quality") {
            o.quality = int32_t(parseInteger(cursor.value(arg), 0, 100, "--quality"));
        } else if (arg == "--preset") {
            o.preset = cursor.value(arg);
        } else if (arg == "--ext") {
            extensionArguments.push_back(cursor.value(arg));
        } else if (arg == "--no-alpha") {
            cursor.noValue(arg);
            o.noAlpha = true;
        } else if (arg == "--max-frames") {
            o.maxFrames = parseInteger(cursor.value(arg), 1, kMaxFrames, "--max-frames");
        } else if (arg == "--verbose") {
            cursor.noValue(arg);
            o.verbose = true;
        } else if (ArgCursor::isOption(arg)) {
            usageError("encode: unknown option " + arg);
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            usageError("encode: only one IN, not '" + arg + "'");
        }
    }
    if (o.input.empty()) {
        usageError("encode: IN is missing");
    }
    if (o.output.empty()) {
        usageError("encode: -o OUT.oskelt is missing");
    }
    // Files are read only once the command line is known to be whole.
    for (const std::string& argument : extensionArguments) {
        o.extensions.push_back(parseExtension(argument));
    }
    return o;
}

// Delays in milliseconds from the display times: differences of rounded
// times, so that rounding never accumulates; the last frame keeps its own
// duration or, without one, the delay before it.
std::vector<uint16_t> delaysFrom(const std::vector<int64_t>& ptsUs, int64_t lastDurationUs,
                                 bool& clamped) {
    const size_t n = ptsUs.size();
    std::vector<uint16_t> delays(n, 0);
    clamped = false;
    auto clampMs = [&clamped](int64_t ms) {
        if (ms < 0 || ms > 0xFFFF) {
            clamped = true;
            return uint16_t(ms < 0 ? 0 : 0xFFFF);
        }
        return uint16_t(ms);
    };
    auto roundedMs = [](int64_t us) { return (us + 500) / 1000; };
    for (size_t i = 0; i + 1 < n; ++i) {
        delays[i] = clampMs(roundedMs(ptsUs[i + 1]) - roundedMs(ptsUs[i]));
    }
    if (n > 0) {
        if (lastDurationUs > 0) {
            delays[n - 1] = clampMs(roundedMs(ptsUs[n - 1] + lastDurationUs) -
                                    roundedMs(ptsUs[n - 1]));
        } else {
            delays[n - 1] = n > 1 ? delays[n - 2] : 0;
        }
    }
    return delays;
}

} // namespace

int runEncode(const std::vector<std::string>& args) {
    EncodeOptions o = parseOptions(args);
    SourceReader source(o.input);
    SourceFrame frame;
    if (!source.next(frame)) {
        failure(o.input + " holds no frame");
    }
    if (source.width() > kMaxSide || source.height() > kMaxSide) {
        failure(o.input + " is larger than an Oskelt image can be");
    }
    const bool withAlpha = source.hasAlpha() && !o.noAlpha;
    const PictureLayout layout = planPictures(source.width(), source.height());
    EncoderSettings settings;
    settings.width = layout.codedWidth;
    settings.height = layout.codedHeight;
    settings.ctuSize = layout.ctuSize;
    settings.quality = o.quality;
    settings.preset = o.preset;
    settings.verbose = o.verbose;
    HevcEncoder encoder(settings);

    std::vector<int64_t> ptsUs;
    int64_t lastDurationUs = 0;
    const int64_t announced = source.announcedFrames();
    Progress progress("encoding", announced > 0 ? std::min(announced, o.maxFrames) : 0);
    YuvPicture picture;
    bool more = true;
    while (more) {
        if (int64_t(ptsUs.size()) == o.maxFrames) {
            if (o.maxFrames == kMaxFrames && source.next(frame)) {
                failure(o.input + " has more than 65535 frames; choose some with --max-frames");
            }
            break;
        }
        colourPicture(frame.rgba.data(), layout, picture);
        encoder.encode(picture);
        if (withAlpha) {
            alphaPicture(frame.rgba.data(), layout, picture);
            encoder.encode(picture);
        }
        ptsUs.push_back(frame.ptsUs);
        lastDurationUs = frame.durationUs;
        progress.update(int64_t(ptsUs.size()));
        more = source.next(frame);
    }
    encoder.flush();
    progress.finish();

    std::vector<std::vector<uint8_t>>& units = encoder.accessUnits();
    if (layout.padded()) {
        for (std::vector<uint8_t>& unit : units) {
            std::vector<uint8_t> cropped;
            if (!setConformanceWindow(unit, layout.visibleWidth, layout.visibleHeight,
                                      cropped)) {
                failure("could not set the picture size in x265's parameter sets");
            }
            unit.swap(cropped);
        }
    }

    bool clamped = false;
    const std::vector<uint16_t> delays = delaysFrom(ptsUs, lastDurationUs, clamped);
    if (clamped) {
        std::fprintf(stderr, "oskelt: warning: some frame times lie outside 0 to 65535 ms and "
                             "were clamped\n");
    }
    oskelt::WriterImage image;
    image.width = uint32_t(layout.width);
    image.height = uint32_t(layout.height);
    image.hasAlpha = withAlpha;
    image.animated = ptsUs.size() > 1;
    image.stillFrameBound = 1;
    const size_t picturesPerFrame = withAlpha ? 2 : 1;
    for (size_t i = 0; i < ptsUs.size(); ++i) {
        oskelt::WriterFrame f;
        f.colour = std::move(units[i * picturesPerFrame]);
        if (withAlpha) {
            f.alpha = std::move(units[i * picturesPerFrame + 1]);
        }
        f.delay = image.animated ? delays[i] : 0;
        image.frames.push_back(std::move(f));
    }
    for (oskelt::WriterExtension& e : o.extensions) {
        e.beforeFrame = image.frames.size();
        image.extensions.push_back(std::move(e));
    }
    std::vector<uint8_t> file;
    std::string error;
    if (!oskelt::writeOskelt(image, &file, &error)) {
        failure("cannot build " + o.output + ": " + error);
    }
    writeWholeFile(o.output, file);
    std::fprintf(toolOut(), "wrote %s: %dx%d, %s%s, %zu frame%s, %zu bytes\n", o.output.c_str(),
                 int(layout.width), int(layout.height), image.animated ? "animated" : "still",
                 withAlpha ? " with alpha" : "", image.frames.size(),
                 image.frames.size() == 1 ? "" : "s", file.size());
    return 0;
}

} // namespace tool
