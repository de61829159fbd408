// Errors that end a command, with the exit code they map to.
#ifndef OSKELT_TOOL_TOOL_ERROR_H
#define OSKELT_TOOL_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace tool {

// Exit codes: 0 success, 1 the input could not be processed, 2 the command
// line was wrong.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

[[noreturn]] inline void usageError(const std::string& message) {
    throw ToolError(kExitUsage, message);
}

[[noreturn]] inline void failure(const std::string& message) {
    throw ToolError(kExitFailure, message);
}

} // namespace tool

#endif // OSKELT_TOOL_TOOL_ERROR_H
