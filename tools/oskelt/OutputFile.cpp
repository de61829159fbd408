#include "oskelt/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "oskelt/Destination.h"
#include "oskelt/ToolError.h"

namespace tool {

namespace {

// Paths the interrupt handler removes: fixed storage, so that the handler
// reads nothing that may be half built. A slot is in use while its flag is
// set; decoding in several threads keeps a few files open at once.
constexpr int kSlots = 256;
constexpr size_t kPathBytes = 4096;
char gPaths[kSlots][kPathBytes];
std::atomic<bool> gInUse[kSlots];
std::mutex gSlotMutex;
// Signals are held only in the thread that creates a temporary file, so an
// interrupt can reach another thread between the file's creation and its
// slot. The handler says it has begun, then waits for creations under way;
// a creation that starts after that makes no file.
std::atomic<int> gCreating{0};
std::atomic<bool> gInterrupted{false};
// Read once at start-up: umask() can only be read by setting it, which
// threads must not race on.
mode_t gUmask = 022;

int takeSlot(const std::string& path) {
    if (path.size() >= kPathBytes) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(gSlotMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (!gInUse[i].load()) {
            std::memcpy(gPaths[i], path.c_str(), path.size() + 1);
            gInUse[i].store(true);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) {
        gInUse[slot].store(false);
    }
}

extern "C" void onInterrupt(int signalNumber) {
    gInterrupted.store(true);
    while (gCreating.load() != 0) {
        // The creating thread runs on: it holds signals, and nothing it
        // waits for is held by a thread that runs this handler.
    }
    for (int i = 0; i < kSlots; ++i) {
        if (gInUse[i].load()) {
            unlink(gPaths[i]);
        }
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void removeTemporariesOnInterrupt() {
    gUmask = umask(0);
    umask(gUmask);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &action, nullptr);
    }
}

OutputFile::OutputFile(const std::string& destination) : destination_(destination) {
    const Destination d = inspectDestination(destination);
    target_ = d.path;
    std::string pattern = d.temporaryDirectory + "." + baseNameOf(target_) + ".XXXXXX";
    // Signals are held while the name is created and registered, so that an
    // interrupt in between cannot leave it behind.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    gCreating.fetch_add(1);
    if (gInterrupted.load()) {
        // The process is ending; the handler may have looked at the slots.
        gCreating.fetch_sub(1);
        for (;;) {
            pause();
        }
    }
    const int fd = mkstemp(pattern.data());
    const int error = errno;
    if (fd >= 0) {
        slot_ = takeSlot(pattern);
    }
    gCreating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        failure("cannot create " + destination + ": " + std::strerror(error));
    }
    // mkstemp makes the file private (0600); outputs get the usual mode.
    fchmod(fd, 0666 & ~gUmask);
    close(fd);
    temporary_ = pattern;
}

OutputFile::~OutputFile() {
    if (!committed_) {
        unlink(temporary_.c_str());
    }
    releaseSlot(slot_);
}

void OutputFile::commit() {
    // replaceWith removes the temporary file whether or not it succeeds.
    committed_ = true;
    replaceWith(temporary_, target_);
    releaseSlot(slot_);
    slot_ = -1;
}

} // namespace tool
