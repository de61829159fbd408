// Slot 0 of the decoder objects' tables when built for Windows by a
// compiler other than MSVC (OskeltCodec.h): what MSVC's scalar deleting
// destructor does, so that hosts built by either compiler agree.
#ifndef OSKELT_CODEC_DESTROY_SLOT_H
#define OSKELT_CODEC_DESTROY_SLOT_H

#include <OskeltDec/OskeltCodec.h>

namespace oskelt {

// Runs the object's destructor and frees it when bit 0 of flags is set;
// returns its address.
template <typename Object>
CodecObject* destroyThroughSlot(Object* object, unsigned int flags) {
    if (flags & 1u)
        delete object;
    else
        object->~Object();
    return object;
}

} // namespace oskelt

#endif
