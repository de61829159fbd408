// The tool's side of the TIFF module (see TiffModule.h).
#include <mutex>

#include "oskelt/ModuleLoader.h"
#include "oskelt/TiffModule.h"
#include "oskelt/TiffOutput.h"

namespace tool {

namespace {

std::mutex gMutex;
const TiffModule* gModule = nullptr;

} // namespace

// The lock is held across the load, so threads that write their first TIFF at the same moment load
// the module once; later calls find the pointer set.
const TiffModule& tiffModule() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gModule == nullptr) {
        gModule = static_cast<const TiffModule*>(loadModule(
            OSKELT_TIFF_MODULE, "oskeltToolTiffModule", "the TIFF module that TIFF output needs"));
    }
    return *gModule;
}

// Passes the arguments on unchanged; the first call also pays for loading the module.
bool writeTiff(int fd, const std::string& name, RowSource& rows, int32_t width, int32_t height,
               int channels, const ImageMetadata& metadata, std::string& message) {
    return tiffModule().writeTiff(fd, name, rows, width, height, channels, metadata, message);
}

} // namespace tool
