// Loads one of the tool's modules: shared objects with the parts of the tool
// that need libraries only some commands use (see MediaModule.h and
// TiffModule.h).
#ifndef OSKELT_TOOL_MODULE_LOADER_H
#define OSKELT_TOOL_MODULE_LOADER_H

#include <string>

namespace tool {

// Opens the module at `relativePath` from the tool's own directory and
// returns what its function `entry` returns. A module that cannot be loaded
// is a failure: "cannot load " + `what` + ": " and the loader's reason.
// Modules are never unloaded.
const void* loadModule(const char* relativePath, const char* entry, const std::string& what);

} // namespace tool

#endif // OSKELT_TOOL_MODULE_LOADER_H
