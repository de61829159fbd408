// Loads the media module (see MediaModule.h) once, for every thread.
#include <mutex>

#include "oskelt/AvError.h"
#include "oskelt/MediaModule.h"
#include "oskelt/ModuleLoader.h"

namespace tool {

namespace {

std::mutex gMutex;
const MediaModule* gModule = nullptr; // once loaded, for the rest of the process
bool gAvLogVerbose = false;

} // namespace

const MediaModule& mediaModule() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gModule == nullptr) {
        const auto* module = static_cast<const MediaModule*>(
            loadModule(OSKELT_MEDIA_MODULE, "oskeltToolMediaModule",
                       "the media module that WebP, GIF and APNG output and encode need"));
        module->captureAvLog(gAvLogVerbose);
        gModule = module;
    }
    return *gModule;
}

// FFmpeg's log is the module's; until it is loaded there is nothing to
// capture, so the choice waits for the load.
void captureAvLog(bool verbose) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAvLogVerbose = verbose;
    if (gModule != nullptr) {
        gModule->captureAvLog(verbose);
    }
}

} // namespace tool
