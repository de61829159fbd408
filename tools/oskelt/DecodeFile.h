// Decodes one Oskelt file to one output: a frame as a picture file, or
// every frame as a directory of PNGs or an animation.
#ifndef OSKELT_TOOL_DECODE_FILE_H
#define OSKELT_TOOL_DECODE_FILE_H

#include <cstdint>
#include <string>

#include "oskelt/CommandLine.h"
#include "oskelt/DelayUnit.h"
#include "oskelt/OutputFormat.h"
#include "oskelt/StillOutput.h"

namespace tool {

// What to decode, the same for every file of a run.
struct DecodeRequest {
    bool all = false;
    bool frameGiven = false;
    int32_t frame = 0;
    SizeRequest size;
    bool premultiplied = false;
    DelayUnit delayUnit;
    OutputSettings settings;
    int32_t threads = 1; // per decoder, as oskeltDecCreateWithThreads takes it
};

struct DecodeTarget {
    std::string path; // file, "-" or, for frameDirectory, a directory
    bool frameDirectory = false;
    OutputFormat format = OutputFormat::Png;
};

// Decodes `input` into `target` and reports what it wrote; failures throw
// ToolError naming the file. `frameProgress` shows a progress line over
// the frames (off when several files run at once).
void decodeFile(const std::string& input, const DecodeTarget& target, const DecodeRequest& request,
                bool frameProgress);

} // namespace tool

#endif // OSKELT_TOOL_DECODE_FILE_H
