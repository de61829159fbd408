/*
 * Splits a --delay-unit value into an optional count and a unit word, and multiplies them into the
 * microseconds of one delay step.
 */
#include "oskelt/DelayUnit.h"

#include "oskelt/CommandLine.h"
#include "oskelt/ToolError.h"

namespace tool {

DelayUnit parseDelayUnit(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    const std::string base = text.substr(digits);
    int64_t baseMicroseconds = 0;
    if (base == "us") {
        baseMicroseconds = 1;
    } else if (base == "ms") {
        baseMicroseconds = 1000;
    } else if (base == "cs") {
        baseMicroseconds = 10000;
    } else if (base == "s") {
        baseMicroseconds = 1000000;
    } else {
        usageError("--delay-unit must be [N]us, [N]ms, [N]cs or [N]s, not '" + text + "'");
    }
    // The digits end where the unit begins: "10us" gives count 10 and 10 microseconds, "cs" count
    // 1 and 10000.
    const int64_t count =
        digits == 0 ? 1 : parseInteger(text.substr(0, digits), 1, 1000000, "--delay-unit count");
    DelayUnit unit;
    unit.microseconds = count * baseMicroseconds;
    unit.name = text;
    return unit;
}

} // namespace tool
