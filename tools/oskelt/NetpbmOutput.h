// PPM (RGB) and PAM (RGB or RGBA) written straight from the decoded rows.
#ifndef OSKELT_TOOL_NETPBM_OUTPUT_H
#define OSKELT_TOOL_NETPBM_OUTPUT_H

#include <cstdint>
#include <cstdio>

#include "oskelt/RowSource.h"

namespace tool {

// The header and the rows of `channels` (3 or 4; PPM takes 3) bytes a
// pixel. Returns false when a write fails (errno tells why) or the rows ran
// out.
bool writeNetpbm(FILE* file, bool pam, RowSource& rows, int32_t width, int32_t height,
                 int channels);

} // namespace tool

#endif // OSKELT_TOOL_NETPBM_OUTPUT_H
