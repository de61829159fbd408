// The frame files an earlier `decode --all -o DIR/` wrote, as its
// manifest.json in DIR lists them.
#ifndef OSKELT_TOOL_PREVIOUS_MANIFEST_H
#define OSKELT_TOOL_PREVIOUS_MANIFEST_H

#include <set>
#include <string>

namespace tool {

// The "file" names of manifest.json's "frames" in `dir` that have the form
// the tool writes (frame_NNNNN.png). Empty when there is no manifest or it
// cannot be read: then nothing in the folder is the tool's to remove.
std::set<std::string> previousFrameFiles(const std::string& dir);

} // namespace tool

#endif // OSKELT_TOOL_PREVIOUS_MANIFEST_H
