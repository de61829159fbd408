// The colour arithmetic of the vector converters, written once for any
// register width; each family (YuvSse2.cpp, YuvAvx2.cpp) supplies the loads,
// the stores and an operations type V over its registers:
//   V::Reg; V::set1(int16_t); V::hidden(Reg) (a value the optimiser cannot
//   see through); V::add, V::sub, V::mullo, V::addSaturated (16-bit lanes);
//   V::halve (logical >> 1), V::shiftDown7 (arithmetic >> 7);
//   V::packBytes (signed words to bytes with unsigned saturation).
//
// Why the vector arithmetic gives the scalar byte for every (Y, U, V): the
// scalar sums T = 298y' + c (y' = Y - 16, c from the chroma) need 18 bits.
// Because 298y' is even, floor(T / 256) = floor(floor(T / 2) / 128), and
// floor(T / 2) = 149y' + floor(c / 2) is a per-pixel term plus a per-sample
// term. With a = 149 (Y - 36) = 149y' - 2980, which fits 16 bits:
//   R = floor((a + cR) / 128),       cR = 204V + floor(V / 2) - 23132
//   G = floor((a + cG) / 128),       cG = 22756 - 50U - 104V
//   B = floor((a + cB + cB) / 128),  cB = 129U - 14990
// (cR, cG and cB fit 16 bits; 2cB does not, so B adds it in two steps). Each
// sum is formed with signed saturation: a sum pinned at 32767 stands for 256
// or more, one pinned at -32768 for a negative value, so either clamps as the
// exact sum would; in between the sum is exact. The shifted sums are packed to
// bytes with unsigned saturation, which is the clamp to 0..255.
//
// Internal linkage, as in PixelLayouts.h: the families are built for
// different instruction sets.
#ifndef OSKELT_CONVERT_YUV_VECTOR_ARITHMETIC_H
#define OSKELT_CONVERT_YUV_VECTOR_ARITHMETIC_H

#include <cstdint>

namespace oskelt {
namespace {

// The factors are loaded once per row and hidden from the optimiser, which
// would otherwise turn each 16-bit multiply into a longer chain of shifts and
// adds. The other constants stay plain loads that fold into the instructions
// using them.
template <typename V>
struct Factors {
    typename V::Reg luma149;
    typename V::Reg chroma204;
    typename V::Reg chroma50;
    typename V::Reg chroma104;
    typename V::Reg chroma129;
};

template <typename V>
inline Factors<V> loadFactors() {
    return {V::hidden(V::set1(149)), V::hidden(V::set1(204)), V::hidden(V::set1(50)),
            V::hidden(V::set1(104)), V::hidden(V::set1(129))};
}

// One step's samples as 16-bit lanes. The luma is split into even and odd
// pixels so that lane k of either belongs to chroma sample k: the chroma
// terms are then computed once per sample.
template <typename V>
struct StepInput {
    typename V::Reg evenLuma;
    typename V::Reg oddLuma;
    typename V::Reg u;
    typename V::Reg v;
};

// Per chroma sample, shared by the two pixels of its lane. The products wrap
// past 16 bits (204V reaches 52020); the sums they end in fit, and wrapping
// arithmetic is exact modulo 2^16.
template <typename V>
struct ChromaTerms {
    typename V::Reg red;
    typename V::Reg green;
    typename V::Reg blue; // added twice
};

template <typename V>
inline ChromaTerms<V> chromaTerms(typename V::Reg u, typename V::Reg v, const Factors<V>& f) {
    return {V::add(V::add(V::mullo(v, f.chroma204), V::halve(v)), V::set1(-23132)),
            V::sub(V::sub(V::set1(22756), V::mullo(u, f.chroma50)), V::mullo(v, f.chroma104)),
            V::add(V::mullo(u, f.chroma129), V::set1(-14990))};
}

template <typename V>
struct Colours {
    typename V::Reg r;
    typename V::Reg g;
    typename V::Reg b;
};

// R, G and B as 16-bit lanes, not yet clamped.
template <typename V>
inline Colours<V> colours(typename V::Reg luma, const ChromaTerms<V>& t, const Factors<V>& f) {
    const typename V::Reg a = V::mullo(V::sub(luma, V::set1(36)), f.luma149);
    return {V::shiftDown7(V::addSaturated(a, t.red)), V::shiftDown7(V::addSaturated(a, t.green)),
            V::shiftDown7(V::addSaturated(V::addSaturated(a, t.blue), t.blue))};
}

// The bytes a layout stores at offsets 0, 1 and 2 of its pixels, clamped:
// each register holds the even pixels' bytes, then the odd pixels' (per
// 128-bit half, where the packs work per half).
template <typename V>
struct PixelBytes {
    typename V::Reg c0;
    typename V::Reg c1;
    typename V::Reg c2;
};

template <typename V, typename Layout>
inline PixelBytes<V> pixelBytes(const StepInput<V>& in, const Factors<V>& f) {
    const ChromaTerms<V> terms = chromaTerms<V>(in.u, in.v, f);
    const Colours<V> even = colours<V>(in.evenLuma, terms, f);
    const Colours<V> odd = colours<V>(in.oddLuma, terms, f);
    const auto at = [&](int offset) {
        if (offset == Layout::kR) {
            return V::packBytes(even.r, odd.r);
        }
        if (offset == Layout::kG) {
            return V::packBytes(even.g, odd.g);
        }
        return V::packBytes(even.b, odd.b);
    };
    return {at(0), at(1), at(2)};
}

} // namespace
} // namespace oskelt

#endif // OSKELT_CONVERT_YUV_VECTOR_ARITHMETIC_H
