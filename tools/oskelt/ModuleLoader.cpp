#include "oskelt/ModuleLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "oskelt/ToolError.h"

namespace tool {

namespace {

// From the tool's own file, as the kernel knows it (every link resolved):
// neither the working directory nor the environment decide which module a
// command runs.
std::string modulePath(const char* relativePath) {
    std::string tool(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", &tool[0], tool.size());
    if (n <= 0 || size_t(n) >= tool.size()) {
        failure("cannot find the tool's own file (/proc/self/exe) to load its modules");
    }
    tool.resize(size_t(n));
    return (std::filesystem::path(tool).parent_path() / relativePath).lexically_normal().string();
}

} // namespace

const void* loadModule(const char* relativePath, const char* entry, const std::string& what) {
    const std::string path = modulePath(relativePath);
    // Functions bound on first call, as at start-up: binding the media
    // module and the libraries it brings all at once (RTLD_NOW) took 12 ms
    // more for a small WebP.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    const char* reason = nullptr;
    const void* table = nullptr;
    if (handle == nullptr) {
        reason = dlerror();
    } else if (auto get = reinterpret_cast<const void* (*)()>(dlsym(handle, entry))) {
        table = get();
    } else {
        reason = dlerror();
    }
    if (table == nullptr) {
        failure("cannot load " + what + ": " + (reason != nullptr ? reason : path.c_str()));
    }
    return table;
}

} // namespace tool
