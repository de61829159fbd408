// The oskelt(1) manual page, made from the same texts as "oskelt help".
#ifndef OSKELT_TOOL_MAN_PAGE_H
#define OSKELT_TOOL_MAN_PAGE_H

#include <string>
#include <utility>
#include <vector>

namespace tool {

// `overview` is the text of "oskelt help"; `commands` pairs each command's
// name with the text of "oskelt help NAME". Returns troff (man macros).
std::string manPage(const std::string& overview,
                    const std::vector<std::pair<std::string, std::string>>& commands);

} // namespace tool

#endif // OSKELT_TOOL_MAN_PAGE_H
