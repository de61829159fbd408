// The exported factories of the decoder objects. release and releaseX are
// one function under two names: both classes share the CodecObject root,
// whose virtual destructor tears either down.
#include <new>

#include <OskeltDec/OskeltCodec.h>

#include "codec/CH265Dec.h"
#include "codec/H265Dec.h"

extern "C" {

OSKELT_API void create(VCodec** codec) {
    if (codec != nullptr)
        *codec = new (std::nothrow) oskelt::H265Dec();
}

OSKELT_API void createX(XVCodec** codec) {
    if (codec != nullptr)
        *codec = new (std::nothrow) oskelt::CH265Dec();
}

OSKELT_API void release(CodecObject* codec) {
#ifdef OSKELT_CODEC_MSVC_SLOTS
    if (codec != nullptr)
        codec->destroySlot(1);
#else
    delete codec;
#endif
}

#if defined(_WIN32) && defined(__GNUC__) && !defined(__clang__)
// mingw-w64's GCC finds release nothrow and refuses an alias without that
// attribute; clang refuses one with it.
OSKELT_API void releaseX(CodecObject* codec) __attribute__((alias("release"), nothrow));
#elif defined(__GNUC__) || defined(__clang__)
OSKELT_API void releaseX(CodecObject* codec) __attribute__((alias("release")));
#else
OSKELT_API void releaseX(CodecObject* codec) {
    release(codec);
}
#endif

} // extern "C"
