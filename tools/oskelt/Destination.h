// What an output path names, decided before anything is written to it.
//
// A regular file (or a name not yet taken) is replaced through a temporary
// file beside it and a rename, so it appears whole or not at all. Anything
// else that exists (a character or block device, a FIFO, a socket,
// /proc/self/fd/N of a pipe or a terminal) is written through, as every
// image tool does: renaming over it would put a file in place of the
// device node or the pipe. Its temporary file lies in the temporary
// directory and is copied into it once complete, so a reader never sees
// half a file from a failed run, and formats whose writers seek back (APNG
// counts its frames in its header) come out as they do in a file. A
// symbolic link is followed to its final target, which is then the
// destination; a directory is refused.
#ifndef OSKELT_TOOL_DESTINATION_H
#define OSKELT_TOOL_DESTINATION_H

#include <string>

namespace tool {

struct Destination {
    // Where the bytes go: the path as given when written through, else the
    // path with every symbolic link resolved.
    std::string path;
    // The directory for the temporary file, ending in '/' (or empty: the
    // current one).
    std::string temporaryDirectory;
};

// $TMPDIR (or /tmp), ending in '/'.
std::string temporaryDirectory();

// Fails for a directory.
Destination inspectDestination(const std::string& path);

// Puts `temporary`, a complete new file, in place of `destination`: copied
// into a special file; renamed over a regular file with one name, after
// taking its mode (and, when we may, its owner and group); copied into a
// regular file with several names, so every hard link sees the new
// contents. Removes `temporary` in every case.
void replaceWith(const std::string& temporary, const std::string& destination);

} // namespace tool

#endif // OSKELT_TOOL_DESTINATION_H
