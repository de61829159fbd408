#include "oskelt/ToolOutput.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace tool {

namespace {
FILE* gOut = nullptr;
bool gOutIsTerminal = false;
std::atomic<bool> gQuiet{false};
std::atomic<bool> gStdoutCarriesData{false};
std::mutex gLineMutex;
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

void setQuiet(bool q) {
    gQuiet = q;
}

bool quiet() {
    return gQuiet;
}

void setStdoutCarriesData() {
    gStdoutCarriesData = true;
}

void report(const std::string& line) {
    if (gQuiet) {
        return;
    }
    std::lock_guard<std::mutex> lock(gLineMutex);
    FILE* to = gStdoutCarriesData ? stderr : toolOut();
    std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
}

void warn(const std::string& text) {
    std::lock_guard<std::mutex> lock(gLineMutex);
    std::fprintf(stderr, "oskelt: warning: %s\n", text.c_str());
}

} // namespace tool
