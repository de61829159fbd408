// The unit the tool gives to delay values, which the format stores bare.
#ifndef OSKELT_TOOL_DELAY_UNIT_H
#define OSKELT_TOOL_DELAY_UNIT_H

#include <cstdint>
#include <string>

namespace tool {

struct DelayUnit {
    int64_t microseconds = 1000; // length of one delay step
    std::string name = "ms";

    int64_t toMicroseconds(int64_t delay) const { return delay * microseconds; }
};

// "[N]UNIT" with UNIT one of us, ms, cs, s and N a whole number (default 1):
// "ms" (the default), "cs" (1/100 s), "10us", "2ms". Anything else is a
// usage error.
DelayUnit parseDelayUnit(const std::string& text);

} // namespace tool

#endif // OSKELT_TOOL_DELAY_UNIT_H
