// The file formats the tool writes, chosen by the output's extension.
#ifndef OSKELT_TOOL_OUTPUT_FORMAT_H
#define OSKELT_TOOL_OUTPUT_FORMAT_H

#include <string>

namespace tool {

enum class OutputFormat {
    Png,
    Jpeg,
    Webp,
    Ppm,
    Pam,
    Tiff,
    Gif,
    Apng
};

// The format named by the extension of `path` (case does not matter);
// false for an extension the tool does not write.
bool outputFormatOf(const std::string& path, OutputFormat& format);

// "PNG", "JPEG", ... for messages.
const char* formatName(OutputFormat format);

// The usual extension, with its dot: ".png", ".jpg", ...
std::string extensionFor(OutputFormat format);

// ".png, .jpg, ..." for messages.
std::string knownExtensions();

// Formats that hold every frame of an animation with its timing.
bool holdsAnimation(OutputFormat format);

// Formats that store alpha (GIF as on/off transparency).
bool holdsAlpha(OutputFormat format);

} // namespace tool

#endif // OSKELT_TOOL_OUTPUT_FORMAT_H
