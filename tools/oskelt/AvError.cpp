/*
 * Turns FFmpeg's log into text for error messages. onAvLog runs as the libav log callback and
 * keeps the latest error line in gLastError under gLogMutex. avError adds that line to the text of
 * a code and clears it, so captureAvLog has to run before the failure to be explained.
 */
#include "oskelt/AvError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>

namespace tool {

namespace {

std::mutex gLogMutex;
std::string gLastError;
bool gVerbose = false;

void onAvLog(void* context, int level, const char* format, va_list args) {
    // In libav a lower level is more severe, so verbose mode still drops lines below AV_LOG_INFO
    // in importance.
    if (level > AV_LOG_ERROR && !(gVerbose && level <= AV_LOG_INFO)) {
        return;
    }
    char line[512];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) {
        line[--n] = '\0';
    }
    if (n == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (level <= AV_LOG_ERROR) {
        gLastError = line;
    }
    if (gVerbose) {
        std::fprintf(stderr, "oskelt: FFmpeg says: %s\n", line);
    }
}

} // namespace

void captureAvLog(bool verbose) {
    gVerbose = verbose;
    av_log_set_callback(onAvLog);
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string message = text;
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (!gLastError.empty()) {
        message += " (FFmpeg: " + gLastError + ")";
        gLastError.clear();
    }
    return message;
}

} // namespace tool
