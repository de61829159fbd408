// FFmpeg error codes and log lines as text for the tool's messages.
//
// FFmpeg reports the reason for a failure on its log, apart from the error
// code. The tool keeps those lines instead of letting them reach standard
// error bare, and adds the last one to its own message about the failure.
#ifndef OSKELT_TOOLS_AV_ERROR_H
#define OSKELT_TOOLS_AV_ERROR_H

#include <string>

namespace tool {

// Sends FFmpeg's log lines to the tool: errors are kept for avError;
// with `verbose` every line is also shown, prefixed with its source.
void captureAvLog(bool verbose);

// The error code as text, followed by FFmpeg's last logged error line (if
// one came since the previous call) in parentheses.
std::string avError(int code);

} // namespace tool

#endif // OSKELT_TOOLS_AV_ERROR_H
