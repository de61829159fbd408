/*
 * Maps output paths to formats, and formats to their names, extensions and abilities. Two constant
 * tables drive the lookups: kExtensions serves both directions and the list for messages, kNames
 * the display names. A path is judged by its ending alone, without opening the file.
 */
#include "oskelt/OutputFormat.h"

#include <cctype>

namespace tool {

namespace {

struct Extension {
    const char* text;
    OutputFormat format;
};

// Row order matters: extensionFor() takes a format's first row, so .jpg must stay before .jpeg and
// .tif before .tiff. The texts must be lower case, as the comparison lowers just the path's
// letters.
const Extension kExtensions[] = {
    {".png", OutputFormat::Png},   {".jpg", OutputFormat::Jpeg},  {".jpeg", OutputFormat::Jpeg},
    {".webp", OutputFormat::Webp}, {".ppm", OutputFormat::Ppm},   {".pam", OutputFormat::Pam},
    {".tif", OutputFormat::Tiff},  {".tiff", OutputFormat::Tiff}, {".gif", OutputFormat::Gif},
    {".apng", OutputFormat::Apng},
};

// The dot is compared too, so "x.apng" does not match ".png": its last four characters are "apng".
bool endsWithIgnoringCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) {
        return false;
    }
    for (size_t i = 0; i < suffix.size(); ++i) {
        // Made unsigned because tolower() is undefined for the negative values a plain char can
        // hold for non-ASCII bytes.
        const unsigned char c = static_cast<unsigned char>(s[s.size() - suffix.size() + i]);
        if (std::tolower(c) != suffix[i]) {
            return false;
        }
    }
    return true;
}

struct Description {
    OutputFormat format;
    const char* name;
};

const Description kNames[] = {
    {OutputFormat::Png, "PNG"}, {OutputFormat::Jpeg, "JPEG"}, {OutputFormat::Webp, "WebP"},
    {OutputFormat::Ppm, "PPM"}, {OutputFormat::Pam, "PAM"},   {OutputFormat::Tiff, "TIFF"},
    {OutputFormat::Gif, "GIF"}, {OutputFormat::Apng, "APNG"},
};

} // namespace

const char* formatName(OutputFormat format) {
    for (const Description& d : kNames) {
        if (d.format == format) {
            return d.name;
        }
    }
    return "";
}

std::string extensionFor(OutputFormat format) {
    // The first extension listed for a format is its usual one.
    for (const Extension& e : kExtensions) {
        if (e.format == format) {
            return e.text;
        }
    }
    return "";
}

bool outputFormatOf(const std::string& path, OutputFormat& format) {
    for (const Extension& e : kExtensions) {
        if (endsWithIgnoringCase(path, e.text)) {
            format = e.format;
            return true;
        }
    }
    return false;
}

std::string knownExtensions() {
    std::string list;
    for (const Extension& e : kExtensions) {
        list += (list.empty() ? "" : ", ") + std::string(e.text);
    }
    return list;
}

// Png is absent although Apng is listed: the two are separate formats here, told apart by
// extension.
bool holdsAnimation(OutputFormat format) {
    return format == OutputFormat::Gif || format == OutputFormat::Apng ||
           format == OutputFormat::Webp;
}

bool holdsAlpha(OutputFormat format) {
    return format != OutputFormat::Jpeg && format != OutputFormat::Ppm;
}

} // namespace tool
