/*
 * Moves whole files between disk and byte vectors, and prepares the directories and paths that
 * output needs. Failed calls go to failure(), which does not return, with errno's text appended
 * where a system call set it. Writing goes to the temporary path of an OutputFile, which is
 * committed last, so an error on the way never reaches the commit.
 */
#include "oskelt/FileIo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "oskelt/OutputFile.h"
#include "oskelt/ToolError.h"

namespace tool {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};

std::string reason() {
    return std::strerror(errno);
}

} // namespace

std::vector<uint8_t> readWholeFile(const std::string& path) {
    const bool standardInput = path == "-";
    FILE* raw = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (raw == nullptr) {
        failure("cannot open " + path + ": " + reason());
    }
    // Stays null for standard input, which this function did not open and must not close.
    std::unique_ptr<FILE, FileCloser> file(standardInput ? nullptr : raw);
    struct stat st {};
    if (fstat(fileno(raw), &st) != 0) {
        failure("cannot read " + path + ": " + reason());
    }
    if (S_ISDIR(st.st_mode)) {
        failure(path + " is a directory");
    }
    constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, raw);
        if (n == 0) {
            break;
        }
        // Checked before the chunk is added: 2147483647 bytes in total still pass, one more is
        // refused.
        if (int64_t(bytes.size()) + int64_t(n) > kMaxLength) {
            failure(path + " is too large (2 GiB or more)");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // A zero count from fread means end of file or an error; ferror tells them apart.
    if (std::ferror(raw)) {
        failure("cannot read " + path + ": " + reason());
    }
    return bytes;
}

void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    OutputFile output(path);
    FILE* raw = std::fopen(output.temporaryPath().c_str(), "wb");
    if (raw == nullptr) {
        failure("cannot create " + path + ": " + reason());
    }
    std::unique_ptr<FILE, FileCloser> file(raw);
    // An empty vector may have a null data(), so fwrite is skipped and an empty file results.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), raw) != bytes.size()) {
        failure("cannot write " + path + ": " + reason());
    }
    // Buffered bytes may reach the disk only here, so the result counts. release() keeps the
    // deleter from closing twice.
    if (std::fclose(file.release()) != 0) {
        failure("cannot write " + path + ": " + reason());
    }
    output.commit();
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void makeDirectories(const std::string& path) {
    if (path.empty() || isDirectory(path)) {
        return;
    }
    // Starting at size - 2 skips a trailing slash: "a/b/" finds the slash at 1 and makes "a"
    // first.
    const size_t slash = path.find_last_of('/', path.size() - 2);
    if (slash != std::string::npos && slash > 0) {
        makeDirectories(path.substr(0, slash));
    }
    // EEXIST passes because another process may have made the directory meanwhile; the check below
    // rejects a plain file of that name.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        failure("cannot create directory " + path + ": " + reason());
    }
    if (!isDirectory(path)) {
        failure(path + " exists and is not a directory");
    }
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace tool
