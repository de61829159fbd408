// The tool's own standard output, kept apart from library diagnostics.
//
// The decoding library writes its diagnostic lines to standard output. So
// that they can never end up inside a PNG or JSON document written to
// stdout, the tool moves the real standard output to a private descriptor
// at start-up and points descriptor 1 at standard error.
#ifndef OSKELT_TOOL_TOOL_OUTPUT_H
#define OSKELT_TOOL_TOOL_OUTPUT_H

#include <cstdio>

namespace tool {

// Call once, first thing in main.
void separateToolOutput();

// The stream that reaches the real standard output.
FILE* toolOut();

// True when the real standard output is a terminal.
bool toolOutIsTerminal();

} // namespace tool

#endif // OSKELT_TOOL_TOOL_OUTPUT_H
