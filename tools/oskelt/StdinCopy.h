// Standard input as a file: "-" as the source of encode.
#ifndef OSKELT_TOOL_STDIN_COPY_H
#define OSKELT_TOOL_STDIN_COPY_H

#include <memory>

#include "oskelt/OutputFile.h"

namespace tool {

// Copies all of standard input into a temporary file in $TMPDIR (or /tmp),
// removed when the object goes or on interrupt; its temporaryPath() is the
// copy. A copy, not the stream: a source is opened again when alpha
// pictures turn out to be needed, and FFmpeg probes files by content.
std::unique_ptr<OutputFile> copyStandardInput();

} // namespace tool

#endif // OSKELT_TOOL_STDIN_COPY_H
