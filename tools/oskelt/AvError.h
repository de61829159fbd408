// FFmpeg error codes as text for the tool's messages.
#ifndef OSKELT_TOOLS_AV_ERROR_H
#define OSKELT_TOOLS_AV_ERROR_H

#include <string>

namespace tool {

std::string avError(int code);

} // namespace tool

#endif // OSKELT_TOOLS_AV_ERROR_H
