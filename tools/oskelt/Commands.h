// The subcommands; each takes the arguments that follow its name and
// returns the exit code.
#ifndef OSKELT_TOOL_COMMANDS_H
#define OSKELT_TOOL_COMMANDS_H

#include <string>
#include <vector>

namespace tool {

int runInfo(const std::vector<std::string>& args);
int runDecode(const std::vector<std::string>& args);
int runEncode(const std::vector<std::string>& args);

// Help texts, shown by "oskelt help COMMAND" and "oskelt COMMAND --help".
extern const char* const kInfoHelp;
extern const char* const kDecodeHelp;
extern const char* const kEncodeHelp;

} // namespace tool

#endif // OSKELT_TOOL_COMMANDS_H
