#include "oskelt/ToolOutput.h"

#include <unistd.h>

namespace tool {

namespace {
FILE* gOut = nullptr;
bool gOutIsTerminal = false;
} // namespace

void separateToolOutput() {
    if (gOut != nullptr) {
        return;
    }
    std::fflush(stdout);
    gOutIsTerminal = isatty(STDOUT_FILENO) != 0;
    const int privateFd = dup(STDOUT_FILENO);
    if (privateFd >= 0) {
        gOut = fdopen(privateFd, "wb");
    }
    if (gOut == nullptr) {
        // Without a private descriptor the tool writes where it always would.
        if (privateFd >= 0) {
            close(privateFd);
        }
        gOut = stdout;
        return;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

FILE* toolOut() {
    return gOut != nullptr ? gOut : stdout;
}

bool toolOutIsTerminal() {
    return gOut != nullptr ? gOutIsTerminal : isatty(STDOUT_FILENO) != 0;
}

} // namespace tool
