#include "oskelt/ManPage.h"

namespace tool {

namespace {

// Text as troff shows it verbatim: backslashes doubled, and a line that
// starts with a control character guarded by a zero-width character.
std::string verbatim(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return ".nf\n" + out + ".fi\n";
}

} // namespace

std::string manPage(const std::string& overview,
                    const std::vector<std::pair<std::string, std::string>>& commands) {
    std::string page = ".TH OSKELT 1 \"\" \"oskelt\" \"User Commands\"\n";
    page += ".SH NAME\noskelt \\- inspect, decode and make Oskelt images\n";
    page += ".SH SYNOPSIS\n" + verbatim(overview);
    for (const auto& command : commands) {
        page += ".SH \"OSKELT " + command.first + "\"\n" + verbatim(command.second);
    }
    page += ".SH SEE ALSO\n.BR ffmpeg (1),\n.BR x265 (1),\n.BR cwebp (1)\n";
    return page;
}

} // namespace tool
