// The synchronous decoder object behind createX(): each decode() call
// reports the last picture it finished through its out-parameters. It has
// no callback, no announced size (its buffer always has room for a
// 2560x1600 picture) and no engine switches.
#ifndef OSKELT_CODEC_CH265_DEC_H
#define OSKELT_CODEC_CH265_DEC_H

#include <cstddef>
#include <cstdint>

#include <OskeltDec/OskeltCodec.h>

#include "codec/DecoderCore.h"

namespace oskelt {

class CH265Dec final : public XVCodec {
public:
    CH265Dec() = default;
    ~CH265Dec() = default;

    int32_t open(int32_t reserved0, int32_t width, int32_t height, int32_t reserved3,
                 int32_t reserved4, int32_t reserved5, int32_t reserved6, int32_t reserved7,
                 int32_t reserved8, int32_t reserved9, int32_t reserved10) override;
    int32_t close() override;
    int32_t decode(const uint8_t* data, int32_t length, uint8_t** picture, int32_t* size) override;
    int32_t control(int32_t code, int32_t* value, void* argument) override;

    // For inspection: the open buffer's size in bytes.
    size_t capacity() const { return core_.capacity(); }

#ifdef OSKELT_CODEC_MSVC_SLOTS
    // Slot 0 of the table on Windows (OskeltCodec.h).
    CodecObject* destroySlot(unsigned int flags) override;
#endif

private:
    class Channel;

    DecoderCore core_;
};

} // namespace oskelt

#endif // OSKELT_CODEC_CH265_DEC_H
