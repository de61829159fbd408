// The TIFF module's entry (see TiffModule.h).
#include "oskelt/TiffModule.h"

#include "oskelt/TiffOutput.h"

namespace tool {

namespace {

const TiffModule kModule = {writeTiff};

} // namespace

} // namespace tool

extern "C" const tool::TiffModule* oskeltToolTiffModule() {
    return &tool::kModule;
}
