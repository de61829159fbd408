// oskelt info: what a file holds, for people or (with --json) for scripts.
#include <algorithm>
#include <cstdio>

#include "oskelt/Metadata.h"
#include "oskelt/CommandLine.h"
#include "oskelt/Commands.h"
#include "oskelt/ContainerWalk.h"
#include "oskelt/JsonWriter.h"
#include "oskelt/OskeltImage.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"

namespace tool {

// Reports on one or more image files and turns the result into an exit code. runInfo parses the
// arguments, opens each path as an OskeltImage and passes it to gather, which fills an InfoReport;
// toJson or toText then renders that report without touching the image again. Faults found inside
// a file are collected as strings in the report's problems, while a ToolError means there is no
// report for that file. The text for all files is built up in one string and written at the end.
const char* const kInfoHelp =
    "usage: oskelt info FILE... [--json]\n"
    "\n"
    "Prints the picture size, image type, frame count, the delay of every frame,\n"
    "the colour count and every extension block (tag, length, offset; EXIF, ICC\n"
    "profile and XMP by name).\n"
    "Delays are printed as stored: the file gives them no unit (the tool's\n"
    "convention is milliseconds). FILE '-' reads standard input.\n"
    "\n"
    "Every frame is decoded, in order and without output (a frame of 1920x1080\n"
    "takes about as long as playing it), so that a picture which does not decode,\n"
    "damaged or of a profile the decoder does not support, is found.\n"
    "Exits with 1 when a file cannot be read or has problems (they are listed),\n"
    "so info serves as a validity check; every FILE is reported either way.\n"
    "\n"
    "  --json   one JSON object per file (an array of them for several files)\n";

namespace {

// What gather learned about one file, and the sole input to the two renderers besides the path.
// The defaults matter: parts that gather skips or fails to read keep them, so a still picture has
// no delays and 0 colour map entries.
struct InfoReport {
    int64_t fileSize = 0;
    ImageInfo info{};
    bool hasAlpha = false;
    bool animated = false;
    int32_t frameLimit = 0;
    // In frame order from frame 0. Shorter than frameLimit when a query failed, as the loop stops
    // there.
    std::vector<int32_t> delays;
    int32_t colorMapEntries = 0;
    ContainerListing listing;
    // Counts successes from frame 0 on, so after a failure it equals the index of the frame that
    // failed.
    int32_t framesDecoded = 0;
    // Empty means the file is sound; a single entry makes the exit code a failure.
    std::vector<std::string> problems;
};

// Decodes the frames the file holds, in order, until one fails: frames are
// predicted from earlier ones, so the frames after it tell nothing more.
void checkFrames(OskeltImage& image, InfoReport& r) {
    // The smaller count wins: with 10 frames promised and 7 blocks present, frames 0 to 6 are
    // tried, and the missing three are left to gather's own message. The template argument is
    // spelled out so that both counts are compared as 64-bit values.
    const int64_t frames = std::min<int64_t>(r.frameLimit, r.listing.frameBlocks);
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t status = image.checkFrame(i);
        if (status != STATUS_OK) {
            r.problems.push_back("frame " + std::to_string(i) +
                                 " could not be decoded: " + statusText(status));
            return;
        }
        ++r.framesDecoded;
    }
}

// Fills the report from the cheap facts to the costly ones: header fields, container walk, delays
// and colour map, and last the decoding. A problem in one step is noted and later steps mostly
// still run, so one call can list several.
InfoReport gather(OskeltImage& image) {
    InfoReport r;
    r.fileSize = image.length();
    r.info = image.info();
    r.hasAlpha = image.hasAlpha();
    r.animated = image.animated();
    r.frameLimit = image.frameLimit();
    // Needs the header facts read above: the walk starts at firstBlockOffset and is told whether
    // the picture has alpha and is animated.
    r.listing = walkContainer(image.data(), image.length(), r.info.firstBlockOffset, r.hasAlpha,
                              r.animated);
    if (!r.listing.problem.empty()) {
        r.problems.push_back(r.listing.problem);
    }
    if (r.animated) {
        for (int32_t i = 0; i < r.frameLimit; ++i) {
            int32_t delay = -1;
            const int32_t status = image.queryDelay(i, delay);
            if (status != STATUS_OK) {
                r.problems.push_back("the delay of frame " + std::to_string(i) +
                                     " could not be read: " + statusText(status));
                break;
            }
            r.delays.push_back(delay);
        }
        // A successful call may leave the map null, which counts as 0 entries and is no problem.
        ColorMap* map = nullptr;
        const int32_t status =
            oskeltGetColorMap(image.decoder(), image.data(), image.length(), &map);
        if (status == STATUS_OK) {
            r.colorMapEntries = map != nullptr ? map->entryCount : 0;
        } else {
            r.problems.push_back("the colour map could not be read: " + statusText(status));
        }
    }
    // A block count from a walk that reported a problem is not held against the header. With 10
    // promised and 7 found, the message reads "the header promises 10 frames but the file holds
    // 7"; surplus blocks are not reported.
    if (r.listing.frameBlocks < r.frameLimit && r.listing.problem.empty()) {
        r.problems.push_back("the header promises " + std::to_string(r.frameLimit) +
                             (r.frameLimit == 1 ? " frame" : " frames") + " but the file holds " +
                             std::to_string(r.listing.frameBlocks));
    }
    // Decoding depends on the walk alone: a file that is merely short of frames still has its
    // present ones checked, while one whose walk failed keeps framesDecoded at 0.
    if (r.listing.problem.empty()) {
        checkFrames(image, r);
    }
    return r;
}

// Pads to four upper-case digits, so tag 31 becomes 0x001F.
std::string hexTag(uint32_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

std::string toJson(const std::string& path, const InfoReport& r) {
    JsonWriter j;
    j.beginObject();
    j.key("file").value(path);
    j.key("fileSize").value(r.fileSize);
    j.key("width").value(r.info.width);
    j.key("height").value(r.info.height);
    j.key("imageType").value(r.info.imageType);
    j.key("imageTypeName").value(imageTypeText(r.info.imageType));
    j.key("hasAlpha").value(r.hasAlpha);
    j.key("animated").value(r.animated);
    j.key("frameCount").value(r.frameLimit);
    j.key("stillFrameBound").value(r.info.stillFrameBound);
    j.key("flagBit4").value(r.info.flagBit4);
    // A still picture reports 0 here, where toText leaves the colours line out.
    j.key("colorCount").value(r.animated ? r.info.colorCount : 0);
    j.key("colorMapEntries").value(r.colorMapEntries);
    j.key("delays").beginArray(true);
    for (const int32_t d : r.delays) {
        j.value(d);
    }
    j.endArray();
    j.key("frameBlocks").value(r.listing.frameBlocks);
    j.key("framesDecoded").value(r.framesDecoded);
    j.key("extensions").beginArray();
    for (const ExtensionEntry& e : r.listing.extensions) {
        j.beginObject();
        // The cast picks the 64-bit overload of value; an unsigned argument would be ambiguous
        // between the integer and bool ones.
        j.key("tag").value(int64_t(e.tag));
        j.key("tagHex").value(hexTag(e.tag));
        if (metadataName(e.tag) != nullptr) {
            j.key("name").value(std::string(metadataName(e.tag)));
        }
        j.key("length").value(int64_t(e.length));
        j.key("offset").value(e.offset);
        j.endObject();
    }
    j.endArray();
    j.key("extensionsNotListed").value(r.listing.extensionsNotListed);
    j.key("problems").beginArray();
    for (const std::string& p : r.problems) {
        j.value(p);
    }
    j.endArray();
    j.endObject();
    return j.str();
}

// Labels are padded so that values start in column 15.
std::string toText(const std::string& path, const InfoReport& r) {
    std::string t = path + ": " + std::to_string(r.fileSize) + " bytes\n";
    t += "  size        " + std::to_string(r.info.width) + "x" + std::to_string(r.info.height) +
         "\n";
    t += "  type        " + imageTypeText(r.info.imageType) + " (image type " +
         std::to_string(r.info.imageType) + ")\n";
    t += "  frames      " + std::to_string(r.frameLimit) +
         " (frame blocks in the file: " + std::to_string(r.listing.frameBlocks) +
         ", decoded: " + std::to_string(r.framesDecoded) + ")\n";
    if (r.animated) {
        // One space shorter than the other labels, because every delay, and " none", brings its
        // own leading space.
        t += "  delays     ";
        for (const int32_t d : r.delays) {
            t += " " + std::to_string(d);
        }
        t += r.delays.empty() ? " none\n" : " (no unit stored)\n";
        t += "  colours     " + std::to_string(r.info.colorCount) +
             " (colour map entries: " + std::to_string(r.colorMapEntries) + ")\n";
    }
    // The total includes the entries that were counted but not listed: 3 listed and 2 not listed
    // print as 5, followed by "... and 2 more" below the list.
    t += "  extensions  " +
         std::to_string(r.listing.extensions.size() + size_t(r.listing.extensionsNotListed)) + "\n";
    for (const ExtensionEntry& e : r.listing.extensions) {
        const char* name = metadataName(e.tag);
        t += "    tag " + hexTag(e.tag) + "  " + std::to_string(e.length) + " bytes at offset " +
             std::to_string(e.offset) + (name != nullptr ? std::string("  ") + name : "") + "\n";
    }
    if (r.listing.extensionsNotListed > 0) {
        t += "    ... and " + std::to_string(r.listing.extensionsNotListed) + " more\n";
    }
    for (const std::string& p : r.problems) {
        t += "  problem     " + p + "\n";
    }
    return t;
}

} // namespace

int runInfo(const std::vector<std::string>& args) {
    ArgCursor cursor(args);
    std::vector<std::string> paths;
    bool json = false;
    while (!cursor.done()) {
        const std::string arg = cursor.take();
        if (arg == "--json") {
            cursor.noValue(arg);
            json = true;
        } else if (ArgCursor::isOption(arg)) {
            usageError("info: unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        usageError("info: FILE is missing");
    }
    const bool several = paths.size() > 1;
    bool allSound = true;
    // The brackets appear for several files only. Two files give "[", the first object with a
    // comma, the second without, then "]"; a single file gives a bare object.
    std::string out = json && several ? "[\n" : "";
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string text;
        try {
            OskeltImage image(paths[i]);
            const InfoReport report = gather(image);
            allSound = allSound && report.problems.empty();
            text = json ? toJson(paths[i], report) : toText(paths[i], report);
        } catch (const ToolError& e) {
            if (!several) {
                // With a single file the error goes to the caller, and nothing has been written to
                // the output yet.
                throw;
            }
            // The other files are still reported; this one says why not.
            std::fprintf(stderr, "oskelt: %s\n", e.what());
            allSound = false;
            // Text output has just the message on stderr. JSON goes on to add an object with
            // "error" in place of the report fields, so the array keeps one element per path, in
            // argument order.
            if (!json) {
                continue;
            }
            JsonWriter j;
            j.beginObject();
            j.key("file").value(paths[i]);
            j.key("error").value(std::string(e.what()));
            j.endObject();
            text = j.str();
        }
        if (json && several) {
            text.pop_back(); // the newline, so that a comma can follow
            text += i + 1 < paths.size() ? ",\n" : "\n";
        }
        out += text;
    }
    if (json && several) {
        out += "]\n";
    }
    std::fwrite(out.data(), 1, out.size(), toolOut());
    std::fflush(toolOut());
    return allSound ? 0 : kExitFailure;
}

} // namespace tool
