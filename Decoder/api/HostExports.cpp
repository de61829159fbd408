// The name and meaning of every status code, in one table that the tool and
// the bindings read instead of keeping their own; and where the library's
// lines go.
#include <OskeltDec/OskeltDec.h>

#include "base/Diagnostics.h"

namespace {

// One row per exported status: the code, its identifier spelled as a string, and a short
// explanation.
struct StatusEntry {
    int32_t status;
    const char* name;
    const char* text;
};

// A new status code needs its row here: without one, find returns null and both lookups below pass
// that null to the host.
constexpr StatusEntry kStatuses[] = {
    {STATUS_OK, "STATUS_OK", "success"},
    {STATUS_INVALID_REQUEST, "STATUS_INVALID_REQUEST",
     "a null or out-of-range argument, or what was asked for is not in the file"},
    {STATUS_BAD_FORMAT, "STATUS_BAD_FORMAT", "not an Oskelt file, or a malformed block"},
    {STATUS_UNSUPPORTED, "STATUS_UNSUPPORTED",
     "a well-formed file or request that the library does not handle"},
    {STATUS_DECODE_FAILED, "STATUS_DECODE_FAILED",
     "a coded picture failed to decode, or the frame gave no picture to show"},
    {STATUS_TRUNCATED, "STATUS_TRUNCATED", "the file ends before the data this request needs"},
    {STATUS_CODEC_FAILED, "STATUS_CODEC_FAILED", "the decoder object could not be made"},
    {STATUS_OUT_OF_MEMORY, "STATUS_OUT_OF_MEMORY", "memory ran out"},
};

const StatusEntry* find(int32_t status) {
    for (const StatusEntry& entry : kStatuses) {
        if (entry.status == status) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

extern "C" {

// The result is a string literal, so the caller must not free it; an unknown status gives null
// rather than a placeholder.
OSKELT_API const char* oskeltStatusName(int32_t status) {
    const StatusEntry* entry = find(status);
    return entry != nullptr ? entry->name : nullptr;
}

OSKELT_API const char* oskeltStatusText(int32_t status) {
    const StatusEntry* entry = find(status);
    return entry != nullptr ? entry->text : nullptr;
}

OSKELT_API void oskeltSetLogger(const OskeltLogger* logger) {
    if (logger == nullptr) {
        // A null logger brings back the standard streams, just as a logger whose callback is null
        // does.
        oskelt::setHostLogger(nullptr, nullptr);
    } else {
        // Only the two fields are passed on, so the struct may go after the call. The cookie must
        // outlive its use: emit copies the pair under a lock and calls back after dropping it, so
        // another thread may still use the old pair briefly.
        oskelt::setHostLogger(logger->callback, logger->cookie);
    }
}

} // extern "C"
