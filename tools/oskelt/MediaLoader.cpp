// Finds and loads the media module (see MediaModule.h).
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "oskelt/AvError.h"
#include "oskelt/MediaModule.h"
#include "oskelt/ToolError.h"

namespace tool {

namespace {

std::mutex gMutex;
const MediaModule* gModule = nullptr; // once loaded, for the rest of the process
bool gAvLogVerbose = false;

// From the tool's own file, as the kernel knows it (every link resolved):
// neither the working directory nor the environment decide which module a
// command runs.
std::string modulePath() {
    std::string tool(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", &tool[0], tool.size());
    if (n <= 0 || size_t(n) >= tool.size()) {
        failure("cannot find the tool's own file (/proc/self/exe) to load its media module");
    }
    tool.resize(size_t(n));
    return (std::filesystem::path(tool).parent_path() / OSKELT_MEDIA_MODULE)
        .lexically_normal()
        .string();
}

const MediaModule* load() {
    const std::string path = modulePath();
    // Functions bound on first call, as at start-up: binding the module and
    // the libraries it brings all at once (RTLD_NOW) took 12 ms more for a
    // small WebP. Never unloaded.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    const char* reason = nullptr;
    const MediaModule* module = nullptr;
    if (handle == nullptr) {
        reason = dlerror();
    } else if (auto entry = reinterpret_cast<const MediaModule* (*)()>(
                   dlsym(handle, "oskeltToolMediaModule"))) {
        module = entry();
    } else {
        reason = dlerror();
    }
    if (module == nullptr) {
        failure(std::string("cannot load the media module that WebP, GIF and APNG output and encode"
                            " need: ") +
                (reason != nullptr ? reason : path.c_str()));
    }
    return module;
}

} // namespace

const MediaModule& mediaModule() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gModule == nullptr) {
        const MediaModule* module = load();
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
