#include "oskelt/Destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "oskelt/ToolError.h"

namespace tool {

namespace {

// As the kernel's limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

std::string reason(int error) {
    return std::strerror(error);
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a chain of symbolic links ends at; the last one may name a file
// that does not exist yet.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        std::string target(size_t(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
        const ssize_t n = readlink(current.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size()) {
            failure("cannot follow the link " + current + ": " + reason(n < 0 ? errno : ERANGE));
        }
        target.resize(size_t(n));
        current = target[0] == '/' ? target : directoryOf(current) + target;
    }
    failure("cannot write " + path + ": " + reason(ELOOP));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Copies `from` into the existing file `to`, which keeps its inode. `note`
// follows the reason when a write fails.
void copyInto(const std::string& from, const std::string& to, const std::string& note) {
    Fd in;
    Fd out;
    in.fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        failure("cannot read back " + from + ": " + reason(errno));
    }
    out.fd = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out.fd < 0) {
        failure("cannot write " + to + ": " + reason(errno));
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(in.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure("cannot read back " + from + ": " + reason(errno));
        }
        if (n == 0) {
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out.fd, chunk + done, size_t(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                failure("cannot write " + to + ": " + reason(errno) + note);
            }
            done += w;
        }
    }
    const int closed = close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        failure("cannot write " + to + ": " + reason(errno));
    }
}

// Removes the temporary file however replaceWith ends.
struct Unlinker {
    const std::string& path;
    ~Unlinker() { unlink(path.c_str()); }
};

} // namespace

std::string temporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    return dir.back() == '/' ? dir : dir + "/";
}

Destination inspectDestination(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            failure("cannot write " + path + ": it is a directory");
        }
        if (!S_ISREG(st.st_mode)) {
            return Destination{path, temporaryDirectory()};
        }
    }
    const std::string target = followLinks(path);
    return Destination{target, directoryOf(target)};
}

void replaceWith(const std::string& temporary, const std::string& destination) {
    struct stat old {};
    if (stat(destination.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
        const Unlinker cleanup{temporary};
        copyInto(temporary, destination, "");
        return;
    }
    if (lstat(destination.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        // A new name (a file or a link that appeared meanwhile is replaced).
        if (rename(temporary.c_str(), destination.c_str()) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            failure("cannot write " + destination + ": " + reason(error));
        }
        return;
    }
    if (old.st_nlink > 1) {
        // A rename would part this name from the file's other names, which
        // would keep the old contents: the complete new contents are copied
        // into the file instead.
        const Unlinker cleanup{temporary};
        copyInto(temporary, destination,
                 " (it has other hard links and is rewritten in place: it is now incomplete)");
        return;
    }
    // The owner only root may give; the group the owner may (when a member).
    // Failures leave the caller's own, as for any new file.
    if (chown(temporary.c_str(), geteuid() == 0 ? old.st_uid : uid_t(-1), old.st_gid) != 0) {
        errno = 0;
    }
    // After chown, which clears set-user-ID and set-group-ID bits.
    chmod(temporary.c_str(), old.st_mode & 07777);
    if (rename(temporary.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        failure("cannot write " + destination + ": " + reason(error));
    }
}

} // namespace tool
