// oskelt encode: any picture source FFmpeg reads, coded as an Oskelt file.
#include <OskeltDec/OskeltFormat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "oskelt/Metadata.h"
#include "oskelt/OskeltImage.h"
#include "oskelt/StdinCopy.h"
#include "oskelt/CommandLine.h"
#include "oskelt/Commands.h"
#include "oskelt/AvError.h"
#include "oskelt/FileIo.h"
#include "oskelt/FrameSource.h"
#include "oskelt/HevcEncoder.h"
#include "oskelt/PictureLayout.h"
#include "oskelt/Progress.h"
#include "oskelt/StreamCrop.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"
#include "writer/OskeltWriter.h"

namespace tool {

// The ranges and defaults in this text are typed by hand: a change to EncodeOptions, parseRate or
// parseOptions has to be repeated here.
const char* const kEncodeHelp =
    "usage: oskelt encode IN -o OUT.oskelt [-q Q] [--preset P] [--keyint N]\n"
    "                     [--fps F | --delay MS] [--ext TAG=FILE]... [--no-alpha]\n"
    "                     [--no-autorotate] [--max-frames N] [--verbose] [--quiet]\n"
    "\n"
    "Reads any still image, animation or video that FFmpeg opens (PNG, JPEG, GIF,\n"
    "APNG, WebP, image sequences such as frame_%03d.png, video files), or another\n"
    "Oskelt file (IN '-': standard input), and codes its frames with x265: 8-bit\n"
    "4:2:0, no B-frames, one stream, an IDR picture every --keyint frames.\n"
    "Pictures are turned upright as the source's EXIF orientation or display\n"
    "matrix says (the EXIF kept then says upright). A single frame gives a still\n"
    "image; more give an animation whose delays are the source's frame times in\n"
    "milliseconds (0 to 65535), the tool's convention for the format's unitless\n"
    "delays.\n"
    "\n"
    "Alpha is stored only when some pixel of some frame is not fully opaque: every\n"
    "frame's alpha then follows it as a second picture in the same stream. An\n"
    "animation's alpha is shown on or off (at 128) by decoders; encode warns once\n"
    "when an animated source has levels in between.\n"
    "\n"
    "Every picture carries an MD5 hash of itself (about 60 bytes), which decoders\n"
    "check: a damaged frame fails to decode instead of showing wrong pixels.\n"
    "\n"
    "The file is written whole or not at all.\n"
    "\n"
    "  -o, --output PATH   the Oskelt file to write (required, once)\n"
    "  -q, --quality Q     0 (smallest) to 100 (best), default 50; x265 CRF is\n"
    "                      51 * (100 - Q) / 100. A still is coded at whole\n"
    "                      quantiser steps: neighbouring values can give the same\n"
    "                      file, and from about 95 up all give x265's finest\n"
    "                      step\n"
    "  --preset P          x265 speed preset, ultrafast to placebo (default medium)\n"
    "  --keyint N          an IDR picture every N frames (2 to 65535, default 60):\n"
    "                      smaller files with larger N, quicker steps back with\n"
    "                      smaller N\n"
    "  --fps F             frame times from a frame rate (for image sequences,\n"
    "                      which carry none; FFmpeg gives them 25 fps)\n"
    "  --delay MS          every frame lasts MS milliseconds (1 to 65535)\n"
    "  --ext TAG=FILE      add an extension block with tag TAG (decimal or 0x hex,\n"
    "                      not 0xFFE0) holding FILE's bytes (1 to 65535); repeatable\n"
    "  --no-alpha          code colour only, even when the source has alpha\n"
    "  --strip             leave out the source's EXIF, ICC profile and XMP, which\n"
    "                      are otherwise kept (from JPEG, PNG and WebP sources) in\n"
    "                      extension blocks 0x4558, 0x4943 and 0x584D\n"
    "  --no-autorotate     keep the pictures as stored, ignoring their orientation\n"
    "  --max-frames N      take at most the first N frames\n"
    "  --verbose           let x265 and FFmpeg report what they do\n"
    "  --quiet             print nothing but errors and warnings\n";

namespace {

constexpr uint32_t kTagFrame = OSKELT_TAG_FRAME;
// Both the upper bound of --max-frames and its default; encodePass compares against it to tell a
// source that is too long from one cut on request.
constexpr int64_t kMaxFrames = 65535;
constexpr int32_t kMaxSide = 0xFFFFFF;
// Chosen by measurement (file size against the time to step back): see the
// tool's section of the README.
constexpr int32_t kDefaultKeyint = 60;

// Filled by parseOptions, then changed by runEncode: input becomes a temporary path when it was
// "-", and extensions gains the source's metadata before its blocks are moved into the image.
struct EncodeOptions {
    std::string input;
    std::string output;
    int32_t quality = 50;
    std::string preset = "medium";
    std::vector<oskelt::WriterExtension> extensions;
    bool noAlpha = false;
    bool strip = false; // leave the source's EXIF, ICC and XMP out
    int64_t maxFrames = kMaxFrames;
    bool verbose = false;
    bool autorotate = true;
    int32_t keyint = kDefaultKeyint;
    double fps = 0;      // > 0: frame times from this rate
    int32_t delayMs = 0; // > 0: every frame lasts this long
};

// Splits at the first '=', so a path may itself contain one: "0x1234=a=b.bin" gives the tag text
// "0x1234" and the path "a=b.bin". An empty tag or path is a usage error, while a file of the
// wrong size is an ordinary failure.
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
    // runEncode sets the block's final position later, when the number of frames is known.
    return oskelt::WriterExtension{uint16_t(tag), std::move(data), 0};
}

// A frame rate: a positive decimal number ("25", "29.97") or a fraction
// ("30000/1001").
double parseRate(const std::string& text) {
    const size_t slash = text.find('/');
    double rate = 0;
    if (slash != std::string::npos) {
        const int64_t num = parseInteger(text.substr(0, slash), 1, 1000000, "--fps numerator");
        const int64_t den = parseInteger(text.substr(slash + 1), 1, 1000000, "--fps denominator");
        rate = double(num) / double(den);
    } else {
        char* end = nullptr;
        rate = std::strtod(text.c_str(), &end);
        // The end pointer catches trailing text, as in "25fps", and the negated comparison also
        // refuses NaN, which a plain rate <= 0 would let through.
        if (text.empty() || end == nullptr || *end != '\0' || !(rate > 0)) {
            usageError("--fps must be a positive number or a fraction N/D, not '" + text + "'");
        }
    }
    // The bounds are the delay range turned round: 1000 fps gives 1 ms a frame, and 1 / 65.535
    // (about 0.0153) fps gives 65535 ms. Fractions are checked here too, and so is an infinite
    // rate from strtod.
    if (rate < 1.0 / 65.535 || rate > 1000) {
        usageError("--fps must give frames of 1 to 65535 ms, not '" + text + "'");
    }
    return rate;
}

// Options may come in any order around IN. A repeated option overrides the earlier one, except
// that --ext accumulates and a second -o is refused.
EncodeOptions parseOptions(const std::vector<std::string>& args) {
    ArgCursor cursor(args);
    EncodeOptions o;
    std::vector<std::string> extensionArguments;
    while (!cursor.done()) {
        const std::string arg = cursor.take();
        if (arg == "-o" || arg == "--output") {
            const std::string v = cursor.value(arg);
            // An empty output stands for "not given yet", which works because an empty value is
            // refused just below.
            if (!o.output.empty()) {
                usageError("encode: -o given twice ('" + o.output + "' and '" + v + "')");
            }
            if (v.empty() || v == "-") {
                usageError("encode: " + arg + " needs a file path");
            }
            o.output = v;
        } else if (arg == "-q" || arg == "--quality") {
            o.quality = int32_t(parseInteger(cursor.value(arg), 0, 100, "--quality"));
        } else if (arg == "--preset") {
            o.preset = cursor.value(arg);
        } else if (arg == "--ext") {
            extensionArguments.push_back(cursor.value(arg));
        } else if (arg == "--no-alpha") {
            cursor.noValue(arg);
            o.noAlpha = true;
        } else if (arg == "--strip") {
            cursor.noValue(arg);
            o.strip = true;
        } else if (arg == "--max-frames") {
            o.maxFrames = parseInteger(cursor.value(arg), 1, kMaxFrames, "--max-frames");
        } else if (arg == "--verbose") {
            cursor.noValue(arg);
            o.verbose = true;
        } else if (arg == "--quiet") {
            cursor.noValue(arg);
            // Takes effect at once for the whole tool instead of being carried in EncodeOptions.
            setQuiet(true);
        } else if (arg == "--no-autorotate") {
            cursor.noValue(arg);
            o.autorotate = false;
        } else if (arg == "--keyint") {
            o.keyint = int32_t(parseInteger(cursor.value(arg), 2, 65535, "--keyint"));
        } else if (arg == "--delay") {
            o.delayMs = int32_t(parseInteger(cursor.value(arg), 1, 65535, "--delay"));
        } else if (arg == "--fps") {
            o.fps = parseRate(cursor.value(arg));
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
    // Zero stands for "not given" in both fields; neither option accepts a value of zero, so the
    // test cannot miss one that was given.
    if (o.fps > 0 && o.delayMs > 0) {
        usageError("encode: --fps and --delay exclude each other");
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
    // A time that runs backwards gives 0 and a gap over 65535 ms gives 65535. The flag is only
    // ever set here, so one clamped delay is enough for the caller's warning.
    auto clampMs = [&clamped](int64_t ms) {
        if (ms < 0 || ms > 0xFFFF) {
            clamped = true;
            return uint16_t(ms < 0 ? 0 : 0xFFFF);
        }
        return uint16_t(ms);
    };
    // Times of 0, 33367 and 66733 us round to 0, 33 and 67 ms, so the delays are 33 and 34;
    // rounding each difference by itself would give 33 twice and drift from the source.
    auto roundedMs = [](int64_t us) { return (us + 500) / 1000; };
    for (size_t i = 0; i + 1 < n; ++i) {
        delays[i] = clampMs(roundedMs(ptsUs[i + 1]) - roundedMs(ptsUs[i]));
    }
    if (n > 0) {
        if (lastDurationUs > 0) {
            // The end of the last frame is rounded as a time too: 66733 us plus 33367 us ends at
            // 100 ms, and 100 - 67 gives 33.
            delays[n - 1] =
                clampMs(roundedMs(ptsUs[n - 1] + lastDurationUs) - roundedMs(ptsUs[n - 1]));
        } else {
            // The delay before it is already clamped and can be taken as it is. A single frame has
            // none before it and gets 0.
            delays[n - 1] = n > 1 ? delays[n - 2] : 0;
        }
    }
    return delays;
}

// Looks at the fourth byte of each RGBA pixel and stops at the first that is not 255, so only
// opaque frames cost a full scan.
bool allOpaque(const std::vector<uint8_t>& rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) {
            return false;
        }
    }
    return true;
}

// Levels of exactly 0 and 255 survive an on-or-off display unchanged; anything between, such as
// 128, counts as soft.
bool hasSoftAlpha(const std::vector<uint8_t>& rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 0 && rgba[i] != 255) {
            return true;
        }
    }
    return false;
}

// One pass over the source, coding every frame.
struct EncodedFrames {
    PictureLayout layout;
    // With alpha, frame i has its colour at 2 * i and its alpha at 2 * i + 1; without, its colour
    // is at i. Filled only at the end of a complete pass.
    std::vector<std::vector<uint8_t>> units; // colour (and alpha) pictures in order
    // One entry for each coded frame, so its size is the frame count, both for the limit in
    // encodePass and for runEncode.
    std::vector<int64_t> ptsUs;
    // Zero or less means the source gave none, and delaysFrom then repeats the delay before.
    int64_t lastDurationUs = 0;
    bool softAlpha = false;
    bool turned = false; // as the source's orientation asked
};

// Codes the source with or without alpha pictures. Without, it stops and
// returns false at the first frame that is not fully opaque (when the
// source can carry alpha at all), so the caller can start again with them.
bool encodePass(const EncodeOptions& o, bool withAlpha, EncodedFrames& out) {
    // Each pass opens the source afresh and so begins again at its first frame. The input must
    // therefore be something that can be read more than once.
    std::unique_ptr<FrameSource> source = openFrameSource(o.input, o.autorotate);
    SourceFrame frame;
    if (!source->next(frame)) {
        failure(o.input + " holds no frame");
    }
    // Known once the first frame is decoded.
    const bool watchAlpha = source->hasAlpha() && !o.noAlpha;
    if (source->width() > kMaxSide || source->height() > kMaxSide) {
        failure(o.input + " is larger than an Oskelt image can be");
    }
    // Tested before the encoder is set up, so a source whose first frame has transparency costs no
    // coding. Later frames are tested in the loop.
    if (!withAlpha && watchAlpha && !allOpaque(frame.rgba)) {
        return false;
    }
    // Drops the times left by an earlier pass that was given up midway; kept, they would count as
    // frames of this one.
    out = EncodedFrames();
    out.turned = source->turned();
    out.layout = planPictures(source->width(), source->height());
    EncoderSettings settings;
    // The encoder works at the coded size, which may exceed the visible one; runEncode crops the
    // stream by the difference afterwards.
    settings.width = out.layout.codedWidth;
    settings.height = out.layout.codedHeight;
    settings.ctuSize = out.layout.ctuSize;
    settings.quality = o.quality;
    settings.preset = o.preset;
    settings.verbose = o.verbose;
    // The encoder counts pictures, not frames. With alpha each frame is two pictures, so --keyint
    // 60 becomes 120; the even interval also keeps IDR pictures on colour, never on alpha.
    settings.keyint = withAlpha ? 2 * o.keyint : o.keyint;
    HevcEncoder encoder(settings);

    const int64_t announced = source->announcedFrames();
    // A total of 0 stands for a source that does not announce its number of frames.
    Progress progress("encoding", announced > 0 ? std::min(announced, o.maxFrames) : 0);
    // A still is one long x265 call: the line shows the time while it runs.
    if (announced <= 1) {
        progress.tickWhileBusy();
    }
    YuvPicture picture;
    bool more = true;
    // The first frame was read above, so each round codes the frame in hand and fetches the next
    // one last.
    while (more) {
        if (int64_t(out.ptsUs.size()) == o.maxFrames) {
            // A lower --max-frames ends the pass quietly. At the format's own limit one more frame
            // is tried, so a longer source fails instead of being cut without notice.
            if (o.maxFrames == kMaxFrames && source->next(frame)) {
                failure(o.input + " has more than 65535 frames; choose some with --max-frames");
            }
            break;
        }
        if (!withAlpha && watchAlpha && !allOpaque(frame.rgba)) {
            return false;
        }
        // One picture buffer serves colour and alpha and is refilled after each encode call, so
        // the encoder must be done with it when encode returns.
        colourPicture(frame.rgba.data(), out.layout, picture);
        encoder.encode(picture);
        if (withAlpha) {
            // Once a soft level has been seen, the remaining frames are not scanned.
            out.softAlpha = out.softAlpha || hasSoftAlpha(frame.rgba);
            // Alpha has to follow its colour directly: runEncode pairs the coded pictures by
            // position alone.
            alphaPicture(frame.rgba.data(), out.layout, picture);
            encoder.encode(picture);
        }
        out.ptsUs.push_back(frame.ptsUs);
        out.lastDurationUs = frame.durationUs;
        progress.update(int64_t(out.ptsUs.size()));
        more = source->next(frame);
    }
    // x265 holds pictures back while it looks ahead, so the last ones come out only here. Taking
    // the units before the flush would lose them.
    encoder.flush();
    progress.finish();
    out.units = std::move(encoder.accessUnits());
    return true;
}

// Frame times from --fps or --delay instead of the source's.
void retime(const EncodeOptions& o, EncodedFrames& e) {
    if (o.delayMs > 0) {
        for (size_t i = 0; i < e.ptsUs.size(); ++i) {
            // Frame times are replaced, not the frames: --delay 40 gives 0, 40000, 80000 us and so
            // on, which delaysFrom turns back into 40 ms each.
            e.ptsUs[i] = int64_t(i) * o.delayMs * 1000;
        }
        e.lastDurationUs = int64_t(o.delayMs) * 1000;
    } else if (o.fps > 0) {
        for (size_t i = 0; i < e.ptsUs.size(); ++i) {
            // Computed from the index and not by adding a step, so errors do not build up:
            // 30000/1001 gives 0, 33367, 66733 us.
            e.ptsUs[i] = std::llround(double(i) * 1e6 / o.fps);
        }
        // The last frame lasts until the time the next one would have had: with three frames at
        // 30000/1001, 100100 - 66733 = 33367 us.
        e.lastDurationUs = std::llround(double(e.ptsUs.size()) * 1e6 / o.fps) -
                           (e.ptsUs.empty() ? 0 : e.ptsUs.back());
    }
}

// The source's EXIF, ICC profile and XMP as extension blocks, unless --ext
// gave a block of the same tag. When the pictures were `turned` upright,
// the EXIF says so.
void keepSourceMetadata(EncodeOptions& o, bool turned) {
    ImageMetadata m = readSourceMetadata(o.input);
    // An Oskelt source is opened for its own metadata only when the general reader found none.
    if (m.empty() && startsAsOskelt(o.input)) {
        OskeltImage source(o.input);
        m = source.metadata();
    }
    if (turned) {
        // The pixels are upright by now; with the old orientation left in the EXIF, a viewer that
        // honours it would turn them a second time.
        markUpright(m.exif);
    }
    // Points into m, which must outlive the loop.
    const std::pair<uint16_t, const std::vector<uint8_t>*> kept[] = {
        {kTagExif, &m.exif}, {kTagIcc, &m.icc}, {kTagXmp, &m.xmp}};
    for (const auto& k : kept) {
        bool given = false;
        for (const oskelt::WriterExtension& e : o.extensions) {
            given = given || e.tag == k.first;
        }
        // A block from --ext wins over the source's, even when the source's would be too large, in
        // which case no warning is given either.
        if (given || k.second->empty()) {
            continue;
        }
        // Oversized metadata is dropped with a warning and the picture is still written, whereas
        // an oversized --ext file, which the user asked for, is a failure.
        if (k.second->size() > 0xFFFF) {
            warn(o.input + ": its " + metadataName(k.first) + " (" +
                 std::to_string(k.second->size()) +
                 " bytes) is larger than an extension block holds (65535) and is left out");
            continue;
        }
        o.extensions.push_back(oskelt::WriterExtension{k.first, *k.second, 0});
    }
}

} // namespace

// Codes the pictures first, then settles times, metadata and cropping, and builds the whole file
// in memory. The output path is touched only by writeWholeFile, so an earlier failure leaves an
// existing file as it was.
int runEncode(const std::vector<std::string>& args) {
    EncodeOptions o = parseOptions(args);
    // Owns the temporary copy that o.input names from here on, so it has to live until the passes
    // and the metadata reading are over. A copy is needed because a pipe cannot be read twice.
    std::unique_ptr<OutputFile> standardInput;
    if (o.input == "-") {
        standardInput = copyStandardInput();
        o.input = standardInput->temporaryPath();
    }
    captureAvLog(o.verbose);
    EncodedFrames encoded;
    bool withAlpha = false;
    if (!encodePass(o, false, encoded)) {
        // A pixel that is not opaque: alpha pictures after all.
        withAlpha = true;
        // The result needs no check: with alpha on, encodePass either returns true or throws.
        encodePass(o, true, encoded);
    }
    // Must come before delaysFrom, which sees only the times stored in encoded.
    retime(o, encoded);
    if (!o.strip) {
        keepSourceMetadata(o, encoded.turned);
    }
    const PictureLayout& layout = encoded.layout;
    std::vector<std::vector<uint8_t>>& units = encoded.units;
    const std::vector<int64_t>& ptsUs = encoded.ptsUs;
    // Has to happen while units is still whole; the frame loop below moves the pictures out of it.
    if (layout.padded()) {
        cropStream(units, layout.codedWidth - layout.visibleWidth,
                   layout.codedHeight - layout.visibleHeight);
    }
    if (withAlpha && encoded.softAlpha && ptsUs.size() > 1) {
        warn(o.input + " has partly transparent pixels; an animated Oskelt image shows alpha"
                       " only on or off (at 128), so soft edges become hard");
    }

    bool clamped = false;
    const std::vector<uint16_t> delays = delaysFrom(ptsUs, encoded.lastDurationUs, clamped);
    if (clamped) {
        warn("some frame times lie outside 0 to 65535 ms and were clamped");
    }
    oskelt::WriterImage image;
    image.width = uint32_t(layout.width);
    image.height = uint32_t(layout.height);
    image.hasAlpha = withAlpha;
    // Decided by the frames actually coded, so a video cut with --max-frames 1 becomes a still.
    image.animated = ptsUs.size() > 1;
    image.stillFrameBound = 1;
    const size_t picturesPerFrame = withAlpha ? 2 : 1;
    for (size_t i = 0; i < ptsUs.size(); ++i) {
        oskelt::WriterFrame f;
        // Relies on one access unit for each encode call, in call order: with alpha, frame 3 takes
        // units 6 and 7.
        f.colour = std::move(units[i * picturesPerFrame]);
        if (withAlpha) {
            f.alpha = std::move(units[i * picturesPerFrame + 1]);
        }
        // A still is written with delay 0, even when --delay or the source gave it a duration.
        f.delay = image.animated ? delays[i] : 0;
        image.frames.push_back(std::move(f));
    }
    for (oskelt::WriterExtension& e : o.extensions) {
        // A position equal to the frame count puts the block after the last frame. This must
        // follow the frame loop, since the count is still 0 before it.
        e.beforeFrame = image.frames.size();
        image.extensions.push_back(std::move(e));
    }
    std::vector<uint8_t> file;
    std::string error;
    if (!oskelt::writeOskelt(image, &file, &error)) {
        failure("cannot build " + o.output + ": " + error);
    }
    writeWholeFile(o.output, file);
    report("wrote " + o.output + ": " + std::to_string(layout.width) + "x" +
           std::to_string(layout.height) + ", " + (image.animated ? "animated" : "still") +
           (withAlpha ? " with alpha" : "") + ", " + std::to_string(image.frames.size()) +
           " frame" + (image.frames.size() == 1 ? "" : "s") + ", " + std::to_string(file.size()) +
           " bytes");
    return 0;
}

} // namespace tool
