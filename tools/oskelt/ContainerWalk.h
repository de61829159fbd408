// Lists the blocks behind an Oskelt file's header block.
//
// The image interface finds only the first extension block of a tag, so
// the tool walks the container itself to list them all. The walk reads
// fixed fields only, checks every field against the end of the data before
// reading it, and stops at the first block that does not move forward, so
// it ends on any input.
#ifndef OSKELT_TOOL_CONTAINER_WALK_H
#define OSKELT_TOOL_CONTAINER_WALK_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct ExtensionEntry {
    uint32_t tag = 0;
    int64_t offset = 0;  // of the block's tag
    uint32_t length = 0; // data length L
};

struct ContainerListing {
    int64_t frameBlocks = 0; // frame blocks, each with its alpha block
    std::vector<ExtensionEntry> extensions;
    int64_t extensionsNotListed = 0; // beyond kMaxListedExtensions
    // Empty when the walk reached the end of the data exactly; otherwise
    // what stopped it.
    std::string problem;
};

constexpr size_t kMaxListedExtensions = 10000;

ContainerListing walkContainer(const uint8_t* data, int64_t length, int64_t firstBlockOffset,
                               bool hasAlpha, bool animated);

} // namespace tool

#endif // OSKELT_TOOL_CONTAINER_WALK_H
