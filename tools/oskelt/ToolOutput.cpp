/*
 * Routes the tool's text lines. Reports go to standard output until setStdoutCarriesData moves
 * them to standard error, while warnings and library lines use standard error from the start. One
 * mutex guards these writers, so that lines from several threads do not mix; the two flags are
 * atomic and need no lock.
 */
#include "oskelt/ToolOutput.h"

#include <OskeltDec/OskeltDec.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace tool {

namespace {
std::atomic<bool> gQuiet{false};
std::atomic<bool> gStdoutCarriesData{false};
std::mutex gLineMutex;

void writeLibraryLine(void*, const char* line) {
    std::lock_guard<std::mutex> lock(gLineMutex);
    std::fputs(line, stderr);
}
} // namespace

void sendLibraryLinesToStandardError() {
    const OskeltLogger logger{nullptr, writeLibraryLine};
    oskeltSetLogger(&logger);
}

FILE* toolOut() {
    return stdout;
}

bool toolOutIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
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
    // Standard output is buffered in blocks when it is a pipe or file; the flush makes the line
    // appear at once.
    std::fflush(to);
}

void warn(const std::string& text) {
    std::lock_guard<std::mutex> lock(gLineMutex);
    std::fprintf(stderr, "oskelt: warning: %s\n", text.c_str());
}

} // namespace tool
