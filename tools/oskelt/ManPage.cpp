/*
 * Makes a troff page out of texts laid out for a terminal. manPage writes the headings and fixed
 * sections in troff itself and passes the ready-made texts through verbatim, which turns line
 * filling off around them and escapes what troff would act on. Command names go into the headings
 * as they are, so they must not contain quotes or backslashes.
 */
#include "oskelt/ManPage.h"

namespace tool {

namespace {

// Text as troff shows it verbatim: backslashes doubled, and a line that
// starts with a control character guarded by a zero-width character.
std::string verbatim(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // Without the guard, a line that starts with ".gif" would be read as a request and not be
        // printed.
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            // troff prints \e as one backslash, so a\b is written as a\eb.
            out += "\\e";
        } else {
            out += c;
        }
        // Even a leading space ends the line start, as only the first column matters here.
        lineStart = c == '\n';
    }
    // The closing .fi has to start a line of its own to be taken as a request.
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return ".nf\n" + out + ".fi\n";
}

const char* const kExamples =
    "oskelt info photo.oskelt                   what the file holds\n"
    "oskelt decode photo.oskelt -o photo.png    the first frame as PNG\n"
    "oskelt decode photo.oskelt --fit 256x256 -o thumb.jpg\n"
    "                                           decoded straight to a thumbnail\n"
    "oskelt decode clip.oskelt --all -o clip.webp\n"
    "                                           an animation as animated WebP\n"
    "oskelt decode clip.oskelt --all -o frames/ every frame as PNG, with manifest.json\n"
    "oskelt decode *.oskelt -o out/ --format jpg -j 8\n"
    "                                           many files, eight at a time\n"
    "oskelt decode photo.oskelt --format ppm -o - | pnmtojpeg > photo.jpg\n"
    "                                           into a pipe\n"
    "oskelt encode photo.jpg -o photo.oskelt -q 70\n"
    "oskelt encode clip.gif -o clip.oskelt      an animation, with its delays\n";

} // namespace

std::string manPage(const std::string& overview,
                    const std::vector<std::pair<std::string, std::string>>& commands) {
    std::string page = ".TH OSKELT 1 \"\" \"oskelt\" \"User Commands\"\n";
    page += ".SH NAME\noskelt \\- inspect, decode and make Oskelt images\n";
    page += ".SH SYNOPSIS\n" + verbatim(overview);
    for (const auto& command : commands) {
        // The quotes keep the two words together as one heading.
        page += ".SH \"OSKELT " + command.first + "\"\n" + verbatim(command.second);
    }
    page += ".SH EXAMPLES\n" + verbatim(kExamples);
    page += ".SH ENVIRONMENT\n.TP\n.B OSKELT_MAX_PIXELS\n"
            "The most pixels a decoded frame may have (default 268435456, 16384 x 16384; 0 for "
            "no limit).\n";
    page += ".SH SEE ALSO\n.BR ffmpeg (1),\n.BR x265 (1),\n.BR cwebp (1)\n";
    return page;
}

} // namespace tool
