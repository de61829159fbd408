// oskelt decode: one frame to PNG, or every frame to PNGs or an animation.
#include <cstdio>
#include <memory>

#include "oskelt/AnimationExport.h"
#include "oskelt/CommandLine.h"
#include "oskelt/Commands.h"
#include "oskelt/DelayUnit.h"
#include "oskelt/FileIo.h"
#include "oskelt/JsonWriter.h"
#include "oskelt/OskeltImage.h"
#include "oskelt/PngOutput.h"
#include "oskelt/Progress.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace tool {

const char* const kDecodeHelp =
    "usage: oskelt decode FILE -o OUT.png [--frame N] [--size WxH] [--premultiplied]\n"
    "       oskelt decode FILE --all -o DIR/ [--size WxH] [--premultiplied] [--delay-unit U]\n"
    "       oskelt decode FILE --all -o OUT.gif|OUT.apng|OUT.webp [--size WxH] [--delay-unit U]\n"
    "\n"
    "Decodes one frame (default frame 0) to PNG: RGBA when the image has alpha,\n"
    "RGB otherwise. '-o -' writes the PNG to standard output.\n"
    "\n"
    "With --all, writes every frame: into a directory as frame_00000.png, ... plus\n"
    "manifest.json (each frame's file and delay), or as one animated GIF, APNG or\n"
    "WebP chosen by the file name's extension, with the frames' timing. GIF keeps\n"
    "alpha as on/off transparency and has 1/100 s timing steps.\n"
    "\n"
    "  -o, --output PATH   where to write (required)\n"
    "  --frame N           the frame to decode (0 is the first)\n"
    "  --size WxH          ask the library for the frame at this size\n"
    "  --premultiplied     colour premultiplied by alpha (PNG output only)\n"
    "  --delay-unit U      what one delay step lasts: [N]us, [N]ms, [N]cs or [N]s,\n"
    "                      e.g. ms (the default), cs, 10us; the file stores delays\n"
    "                      without a unit\n";

namespace {

struct DecodeOptions {
    std::string input;
    std::string output;
    bool all = false;
    bool frameGiven = false;
    int32_t frame = 0;
    bool sizeGiven = false;
    Size size;
    bool premultiplied = false;
    DelayUnit delayUnit;
};

DecodeOptions parseOptions(const std::vector<std::string>& args) {
    ArgCursor cursor(args);
    DecodeOptions o;
    while (!cursor.done()) {
        const std::string arg = cursor.take();
        if (arg == "-o" || arg == "--output") {
            o.output = cursor.value(arg);
            if (o.output.empty()) {
                usageError("decode: " + arg + " needs a path");
            }
        } else if (arg == "--frame") {
            o.frame = int32_t(parseInteger(cursor.value(arg), 0, 65535, "--frame"));
            o.frameGiven = true;
        } else if (arg == "--size") {
            o.size = parseSize(cursor.value(arg), 0xFFFFFF, "--size");
            o.sizeGiven = true;
        } else if (arg == "--premultiplied") {
            cursor.noValue(arg);
            o.premultiplied = true;
        } else if (arg == "--all") {
            cursor.noValue(arg);
            o.all = true;
        } else if (arg == "--delay-unit") {
            o.delayUnit = parseDelayUnit(cursor.value(arg));
        } else if (ArgCursor::isOption(arg)) {
            usageError("decode: unknown option " + arg);
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            usageError("decode: only one FILE, not '" + arg + "'");
        }
    }
    if (o.input.empty()) {
        usageError("decode: FILE is missing");
    }
    if (o.output.empty()) {
        usageError("decode: -o OUT is missing");
    }
    if (o.all && o.frameGiven) {
        usageError("decode: --frame and --all exclude each other");
    }
    return o;
}

struct FrameLayout {
    PixelFormat format;
    int channels;
};

FrameLayout pngLayout(const OskeltImage& image, bool premultiplied) {
    if (!image.hasAlpha()) {
        return FrameLayout{RGB24, 3};
    }
    return FrameLayout{premultiplied ? RGBAPremultiplied : RGBA, 4};
}

Size outputSize(const OskeltImage& image, const DecodeOptions& o) {
    if (o.sizeGiven) {
        return o.size;
    }
    return Size{image.info().width, image.info().height};
}

void requireFrames(const OskeltImage& image) {
    if (image.frameLimit() <= 0) {
        failure(image.path() + ": the image offers no frames to decode");
    }
}

int decodeOne(OskeltImage& image, const DecodeOptions& o) {
    if (o.output == "-" && toolOutIsTerminal()) {
        usageError("decode: refusing to write PNG data to a terminal; redirect it or use -o FILE");
    }
    requireFrames(image);
    const FrameLayout layout = pngLayout(image, o.premultiplied);
    const Size size = outputSize(image, o);
    std::vector<uint8_t> pixels;
    image.decodeFrame(o.frame, layout.format, size.width, size.height, pixels);
    writePng(o.output, pixels.data(), size.width, size.height, layout.channels);
    return 0;
}

int decodeToDirectory(OskeltImage& image, const DecodeOptions& o) {
    makeDirectories(o.output);
    const FrameLayout layout = pngLayout(image, o.premultiplied);
    const Size size = outputSize(image, o);
    const int32_t frames = image.frameLimit();
    JsonWriter manifest;
    manifest.beginObject();
    manifest.key("source").value(image.path());
    manifest.key("width").value(size.width);
    manifest.key("height").value(size.height);
    manifest.key("hasAlpha").value(image.hasAlpha());
    manifest.key("premultiplied").value(o.premultiplied && image.hasAlpha());
    manifest.key("frameCount").value(frames);
    manifest.key("delayUnit").value(o.delayUnit.name);
    manifest.key("frames").beginArray();
    Progress progress("decoding", frames);
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t delay =
            image.decodeFrame(i, layout.format, size.width, size.height, pixels);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", int(i));
        writePng(joinPath(o.output, name), pixels.data(), size.width, size.height,
                 layout.channels);
        manifest.beginObject();
        manifest.key("index").value(i);
        manifest.key("file").value(name);
        manifest.key("delay").value(delay);
        manifest.key("durationUs").value(o.delayUnit.toMicroseconds(delay));
        manifest.endObject();
        progress.update(i + 1);
    }
    progress.finish();
    manifest.endArray();
    manifest.endObject();
    const std::string text = manifest.str();
    writeWholeFile(joinPath(o.output, "manifest.json"),
                   std::vector<uint8_t>(text.begin(), text.end()));
    std::fprintf(toolOut(), "wrote %d frame%s and manifest.json to %s\n", int(frames),
                 frames == 1 ? "" : "s", o.output.c_str());
    return 0;
}

int decodeToAnimation(OskeltImage& image, const DecodeOptions& o, AnimationKind kind) {
    if (o.premultiplied) {
        usageError("decode: --premultiplied applies to PNG output only");
    }
    requireFrames(image);
    const Size size = outputSize(image, o);
    const int32_t frames = image.frameLimit();
    AnimationExport out(o.output, kind, size.width, size.height, image.hasAlpha());
    Progress progress("exporting", frames);
    std::vector<uint8_t> pixels;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t delay = image.decodeFrame(i, RGBA, size.width, size.height, pixels);
        out.addFrame(pixels.data(), o.delayUnit.toMicroseconds(delay));
        progress.update(i + 1);
    }
    out.finish();
    progress.finish();
    return 0;
}

} // namespace

int runDecode(const std::vector<std::string>& args) {
    const DecodeOptions o = parseOptions(args);
    AnimationKind kind = AnimationKind::Apng;
    const bool toAnimation = animationKindOf(o.output, kind);
    if (o.all && o.output == "-") {
        usageError("decode: --all writes a directory or an animation file, not standard output");
    }
    if (!o.all && toAnimation) {
        usageError("decode: " + o.output + " is an animation; add --all to export every frame");
    }
    const bool toDirectory = o.all && !toAnimation;
    if (toDirectory && !isDirectory(o.output) && o.output.back() != '/') {
        usageError("decode: with --all, -o takes DIR/ (ending in '/') or a .gif, .apng or .webp"
                   " file, not '" + o.output + "'");
    }
    OskeltImage image(o.input);
    if (!o.all) {
        return decodeOne(image, o);
    }
    if (toAnimation) {
        return decodeToAnimation(image, o, kind);
    }
    return decodeToDirectory(image, o);
}

} // namespace tool
