/*
 * Walks an argument list and turns option values into checked numbers, sizes and tags. ArgCursor
 * keeps a position plus the "=value" part of the last option, so a caller takes an option first
 * and then asks for its value or states that it has none. The parsers lead back to parseInteger
 * for range checks and report bad text through usageError. A size request stays symbolic until
 * resolveSize sees the picture's real size.
 */
#include "oskelt/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "oskelt/ToolError.h"

namespace tool {

ArgCursor::ArgCursor(std::vector<std::string> args) : args_(std::move(args)) {}

bool ArgCursor::isOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

std::string ArgCursor::take() {
    hasInlineValue_ = false;
    std::string arg = args_.at(next_++);
    // Only "--" options are split, at the first "=", so "--output=a=b" gives the value "a=b",
    // while "-o=x" comes back whole.
    if (arg.rfind("--", 0) == 0) {
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            hasInlineValue_ = true;
            inlineValue_ = arg.substr(eq + 1);
            arg.resize(eq);
        }
    }
    return arg;
}

std::string ArgCursor::value(const std::string& option) {
    if (hasInlineValue_) {
        hasInlineValue_ = false;
        return inlineValue_;
    }
    // The next argument is taken as it stands, even when it begins with "-", which is what lets
    // "-o -" name standard output.
    if (done()) {
        usageError("option " + option + " needs a value");
    }
    return args_[next_++];
}

void ArgCursor::noValue(const std::string& option) {
    if (hasInlineValue_) {
        usageError("option " + option + " takes no value");
    }
}

int64_t parseInteger(const std::string& text, int64_t min, int64_t max, const std::string& what) {
    // Only an optional minus and digits: strtoll alone would take spaces and '+'.
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    bool wellFormed = text.size() > digits;
    for (size_t i = digits; i < text.size(); ++i) {
        wellFormed = wellFormed && text[i] >= '0' && text[i] <= '9';
    }
    char* end = nullptr;
    errno = 0;
    const long long v = wellFormed ? std::strtoll(text.c_str(), &end, 10) : 0;
    if (!wellFormed || errno == ERANGE) {
        usageError(what + " must be a whole number, not '" + text + "'");
    }
    if (v < min || v > max) {
        usageError(what + " must lie between " + std::to_string(min) + " and " +
                   std::to_string(max) + ", not " + text);
    }
    return v;
}

Size parseSize(const std::string& text, int32_t max, const std::string& what) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        usageError(what + " must be written WIDTHxHEIGHT, not '" + text + "'");
    }
    Size s;
    // The split is at the first x, so "1x2x3" leaves "2x3" for the height, which parseInteger
    // refuses.
    s.width = int32_t(parseInteger(text.substr(0, x), 1, max, what + " width"));
    s.height = int32_t(parseInteger(text.substr(x + 1), 1, max, what + " height"));
    return s;
}

SizeRequest parseSizeRequest(const std::string& text, bool fit, int32_t max,
                             const std::string& what) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || (x == 0 && x + 1 == text.size())) {
        usageError(what + " must be written WIDTHxHEIGHT" +
                   (fit ? std::string() : std::string(", WIDTHx or xHEIGHT")) + ", not '" + text +
                   "'");
    }
    SizeRequest r;
    r.given = true;
    r.fit = fit;
    // A side left out stays 0 in the request. Since parseInteger demands at least 1 here, 0 cannot
    // be mistaken for a given side.
    const bool oneSide = x == 0 || x + 1 == text.size();
    if (fit && oneSide) {
        usageError(what + " needs both sides, WIDTHxHEIGHT, not '" + text + "'");
    }
    if (x > 0) {
        r.width = int32_t(parseInteger(text.substr(0, x), 1, max, what + " width"));
    }
    if (x + 1 < text.size()) {
        r.height = int32_t(parseInteger(text.substr(x + 1), 1, max, what + " height"));
    }
    return r;
}

Size resolveSize(const SizeRequest& r, int32_t width, int32_t height) {
    if (!r.given) {
        return Size{width, height};
    }
    // Rounds to the nearest pixel in 64 bits and never returns less than 1, so a very flat picture
    // keeps a row. For 1920x1080 at "320x" the height is (1080 * 320 + 960) / 1920 = 180.
    auto scaled = [](int64_t side, int64_t to, int64_t from) {
        const int64_t v = (side * to + from / 2) / from;
        return int32_t(v < 1 ? 1 : v);
    };
    if (r.fit) {
        // The side that limits the picture more sets the scale.
        if (width <= r.width && height <= r.height) {
            return Size{width, height};
        }
        // Compares width ratio with height ratio by cross-multiplying, without division. A
        // 1920x1080 picture in a 500x500 box gives 540000 <= 960000, so the width limits and the
        // result is 500x281.
        if (int64_t(r.width) * height <= int64_t(r.height) * width) {
            return Size{r.width, scaled(height, r.width, width)};
        }
        return Size{scaled(width, r.height, height), r.height};
    }
    if (r.width == 0) {
        return Size{scaled(width, r.height, height), r.height};
    }
    if (r.height == 0) {
        return Size{r.width, scaled(height, r.width, width)};
    }
    return Size{r.width, r.height};
}

uint32_t parseTag(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string digits = text.substr(2);
        // At most four hex digits keep the value within 16 bits, so strtoul cannot overflow.
        bool wellFormed = !digits.empty() && digits.size() <= 4;
        for (const char c : digits) {
            wellFormed = wellFormed && std::isxdigit(static_cast<unsigned char>(c));
        }
        if (!wellFormed) {
            usageError("a tag must be a 16-bit number, not '" + text + "'");
        }
        return uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
    }
    return uint32_t(parseInteger(text, 0, 0xFFFF, "a tag"));
}

} // namespace tool
