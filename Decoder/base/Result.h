// The one result type between the library's layers. Its values are the
// exported status codes, so the edges convert by value: toStatus for the
// image interface, fromConverterWord for the converters' status words. An
// internal failure that has no exported code of its own (memory running out,
// a frame without a picture) travels as itself and becomes the code its
// export documents only there.
#ifndef OSKELT_BASE_RESULT_H
#define OSKELT_BASE_RESULT_H

#include <cstdint>
#include <ostream>

#include <OskeltDec/OskeltDec.h>

namespace oskelt {

// clang-format 14 takes the attribute for the start of a function and lays
// the enumerators out as statements: the enum keeps this layout by hand.
// clang-format off
enum class [[nodiscard]] Result : int32_t {
    kOk = STATUS_OK,
    kInvalidRequest = STATUS_INVALID_REQUEST,
    kBadFormat = STATUS_BAD_FORMAT,
    kUnsupported = STATUS_UNSUPPORTED,
    kDecodeFailed = STATUS_DECODE_FAILED,
    kTruncated = STATUS_TRUNCATED,
    kCodecFailed = STATUS_CODEC_FAILED,
    kOutOfMemory = -1, // STATUS_OUT_OF_MEMORY from the checked decode, else STATUS_DECODE_FAILED
    // Never exported: the requested frame's blocks decoded but gave no
    // picture to show (parameter sets only, a picture held back by
    // reordering); a decode reports STATUS_DECODE_FAILED.
    kNoPicture = -2
};
// clang-format on

constexpr bool succeeded(Result result) {
    return result == Result::kOk;
}

// The exported status for a result of a decode or query.
constexpr int32_t toStatus(Result result) {
    return result == Result::kOutOfMemory || result == Result::kNoPicture
               ? STATUS_DECODE_FAILED
               : static_cast<int32_t>(result);
}

// The exported status for oskeltDecodeImageInto, which names memory running
// out (the older exports keep reporting it as a failed decode).
constexpr int32_t toCheckedStatus(Result result) {
    return result == Result::kOutOfMemory ? STATUS_OUT_OF_MEMORY : toStatus(result);
}

// For test failure messages: the status code's number.
inline std::ostream& operator<<(std::ostream& out, Result result) {
    return out << static_cast<int32_t>(result);
}

} // namespace oskelt

#endif // OSKELT_BASE_RESULT_H
