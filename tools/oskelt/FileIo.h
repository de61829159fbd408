// Whole-file reads and writes, and output directories.
#ifndef OSKELT_TOOL_FILE_IO_H
#define OSKELT_TOOL_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Reads a whole file ("-": standard input). Files the image interface
// cannot address (2 GiB and more, since lengths are signed 32-bit) are
// refused.
std::vector<uint8_t> readWholeFile(const std::string& path);

// Writes `bytes` to `path`, replacing it only once all are written.
void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes `path` and any missing parents; an existing directory is fine.
void makeDirectories(const std::string& path);

bool isDirectory(const std::string& path);

// "dir" + "name" with exactly one '/' between them.
std::string joinPath(const std::string& dir, const std::string& name);

} // namespace tool

#endif // OSKELT_TOOL_FILE_IO_H
