/*
 * Drains standard input in chunks into the temporary file of an OutputFile and returns that object
 * uncommitted, so the copy lasts as long as the caller holds it.
 */
#include "oskelt/StdinCopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "oskelt/Destination.h"
#include "oskelt/ToolError.h"

namespace tool {

std::unique_ptr<OutputFile> copyStandardInput() {
    const std::string dir = temporaryDirectory();
    std::unique_ptr<OutputFile> copy(new OutputFile(dir + "oskelt-standard-input"));
    FILE* out = std::fopen(copy->temporaryPath().c_str(), "wb");
    if (out == nullptr) {
        failure("cannot copy standard input to " + dir + ": " + std::strerror(errno));
    }
    char chunk[1 << 16];
    bool ok = true;
    for (size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        ok = std::fwrite(chunk, 1, n, out) == n;
    }
    // fread returns 0 at the end and on an error alike; only ferror tells the two apart.
    const bool readFailed = std::ferror(stdin) != 0;
    // fclose writes out what is still buffered, so its result counts too. It stands left of && so
    // that the file is closed even after a failed write.
    ok = std::fclose(out) == 0 && ok;
    if (readFailed) {
        failure("cannot read standard input");
    }
    if (!ok) {
        failure("cannot copy standard input to " + dir + ": " + std::strerror(errno));
    }
    return copy;
}

} // namespace tool
