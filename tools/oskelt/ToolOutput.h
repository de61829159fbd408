// The tool's own standard output, kept apart from library diagnostics.
//
// The decoding library writes its diagnostic lines to standard output unless
// a host takes them. So that they can never end up inside a PNG or JSON
// document written to stdout, the tool takes them with the library's logger
// and writes them on standard error.
#ifndef OSKELT_TOOL_TOOL_OUTPUT_H
#define OSKELT_TOOL_TOOL_OUTPUT_H

#include <cstdio>
#include <string>

namespace tool {

// Call once, first thing in main.
void sendLibraryLinesToStandardError();

// The tool's standard output.
FILE* toolOut();

// True when standard output is a terminal.
bool toolOutIsTerminal();

// What a command says it did ("wrote ..."): one line on standard output,
// or on standard error once standard output carries data; nothing when
// quiet. Safe to call from several threads.
void setQuiet(bool quiet);
bool quiet();
void setStdoutCarriesData();
void report(const std::string& line);

// "oskelt: warning: TEXT" on standard error, even when quiet.
void warn(const std::string& text);

} // namespace tool

#endif // OSKELT_TOOL_TOOL_OUTPUT_H
