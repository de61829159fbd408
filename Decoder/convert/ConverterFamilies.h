// One init function per instruction-set family. Each overwrites the slots of
// a ConverterTable that it has faster functions for and leaves the others as
// the family below it filled them; the scalar init fills every slot. Nothing
// else of a vector family is reached from outside it.
#ifndef OSKELT_CONVERT_CONVERTER_FAMILIES_H
#define OSKELT_CONVERT_CONVERTER_FAMILIES_H

#include "convert/ConverterTable.h"
#include "convert/YuvConverters.h"

namespace oskelt {

void initConvertersScalar(ConverterTable* table, AlphaRule rule);
#if OSKELT_HAVE_SSE2
void initConvertersSse2(ConverterTable* table, AlphaRule rule);
#endif
#if OSKELT_HAVE_AVX2
void initConvertersAvx2(ConverterTable* table, AlphaRule rule);
#endif

} // namespace oskelt

#endif // OSKELT_CONVERT_CONVERTER_FAMILIES_H
