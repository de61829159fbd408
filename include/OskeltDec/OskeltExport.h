/* Export annotation for the OskeltDec shared library.
 *
 * The library is built with hidden visibility; only declarations marked
 * OSKELT_API are exported, always with C linkage so that the symbol names
 * are the plain function names. */
#ifndef OSKELT_EXPORT_H
#define OSKELT_EXPORT_H

#if defined(_WIN32)
/* Windows: the DLL exports what it defines; hosts import it from the DLL,
 * unless they link the library's objects into themselves (OSKELT_STATIC). */
#if defined(OSKELT_BUILDING_LIBRARY)
#define OSKELT_API __declspec(dllexport)
#elif defined(OSKELT_STATIC)
#define OSKELT_API
#else
#define OSKELT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define OSKELT_API __attribute__((visibility("default")))
#else
#define OSKELT_API
#endif

#ifdef __cplusplus
#define OSKELT_EXTERN_C_BEGIN extern "C" {
#define OSKELT_EXTERN_C_END }
#else
#define OSKELT_EXTERN_C_BEGIN
#define OSKELT_EXTERN_C_END
#endif

#endif /* OSKELT_EXPORT_H */
