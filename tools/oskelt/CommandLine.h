// A cursor over a subcommand's arguments and parsers for option values.
#ifndef OSKELT_TOOL_COMMAND_LINE_H
#define OSKELT_TOOL_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Hands out a subcommand's arguments one by one. Options are "--name",
// "--name=value" or "-o"; "-" alone is a positional argument (stdout/stdin).
class ArgCursor {
public:
    explicit ArgCursor(std::vector<std::string> args);

    bool done() const { return next_ >= args_.size(); }
    // Takes the next argument. For "--name=value" only "--name" is returned
    // and the value is kept for value().
    std::string take();
    static bool isOption(const std::string& arg);
    // The value of the option just taken: its "=value" part or the next
    // argument. A missing value is a usage error.
    std::string value(const std::string& option);
    // A flag must not carry "=value".
    void noValue(const std::string& option);

private:
    std::vector<std::string> args_;
    size_t next_ = 0;
    bool hasInlineValue_ = false;
    std::string inlineValue_;
};

// Parses a decimal integer in [min, max]; anything else is a usage error
// naming `what`.
int64_t parseInteger(const std::string& text, int64_t min, int64_t max, const std::string& what);

// Parses "WxH" with both sides in [1, max].
struct Size {
    int32_t width = 0;
    int32_t height = 0;
};
Size parseSize(const std::string& text, int32_t max, const std::string& what);

// An output size: both sides, or one side ("320x", "x240") with the other
// following the picture's aspect ratio, or (`fit`) the largest size that
// fits within a box keeping the aspect ratio, never larger than the
// picture.
struct SizeRequest {
    bool given = false;
    bool fit = false;
    int32_t width = 0; // 0: from the aspect ratio
    int32_t height = 0;
};
SizeRequest parseSizeRequest(const std::string& text, bool fit, int32_t max,
                             const std::string& what);
// The size a request gives for a `width` x `height` picture.
Size resolveSize(const SizeRequest& request, int32_t width, int32_t height);

// Parses a 16-bit tag written in decimal or as 0x-prefixed hex.
uint32_t parseTag(const std::string& text);

} // namespace tool

#endif // OSKELT_TOOL_COMMAND_LINE_H
