// What an output path names, decided before anything is written to it.
//
// A regular file (or a name not yet taken) is replaced through a temporary
// file and a rename, so it appears whole or not at all. Anything else that
// exists (a character or block device, a FIFO, a socket, /proc/self/fd/N
// of a pipe or a terminal) is opened and written through, as every image
// tool does: renaming over it would put a file in place of the device node
// or the pipe. A symbolic link is followed to its final target, which is
// then the destination; a directory is refused.
#ifndef OSKELT_TOOL_DESTINATION_H
#define OSKELT_TOOL_DESTINATION_H

#include <string>

namespace tool {

struct Destination {
    // Where the bytes go: the path as given when written through, else the
    // path with every symbolic link resolved.
    std::string path;
    bool writeThrough = false;
};

// Fails for a directory.
Destination inspectDestination(const std::string& path);

// Gives `temporary`, a complete new file beside `destination`, the mode
// (and, when we may, the owner and group) of the regular file it replaces,
// then puts it in place: renamed over it when that file has one name, or
// copied into it when it has several, so every hard link sees the new
// contents. Removes `temporary` in every case.
void replaceWith(const std::string& temporary, const std::string& destination);

} // namespace tool

#endif // OSKELT_TOOL_DESTINATION_H
