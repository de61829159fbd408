/*
 * Keeps unused contexts in one process-wide array behind a mutex. keepIdleContext stores an entry
 * with its time, takeIdleContext hands out the newest, and both first sweep out expired ones.
 * Ownership moves with the entry, so whoever removes it passes it on or frees it. Free functions
 * run after the lock is dropped, so a slow one holds up no other caller.
 */
#include "codec/IdleContexts.h"

#include <chrono>
#include <mutex>

#include "codec/BufferPool.h"

namespace oskelt {
namespace {

using Clock = std::chrono::steady_clock;

struct Waiting {
    IdleContext idle;
    Clock::time_point since{};
};

// Plain storage without a destructor, as the buffer pool's: engines that a
// host destroys during the process's exit still find it in place.
struct Contexts {
    std::mutex lock;
    Waiting waiting[kMaxIdleContexts];
    size_t count = 0;
};

Contexts& contexts() {
    static Contexts* const instance = new Contexts();
    return *instance;
}

// Needs the lock held and i < count. The last entry fills the gap, so array order says nothing
// about age and searches must compare `since`.
IdleContext removeAt(Contexts& c, size_t i) {
    const IdleContext idle = c.waiting[i].idle;
    c.waiting[i] = c.waiting[--c.count];
    c.waiting[c.count] = Waiting{};
    return idle;
}

// Takes out every context that waited too long (and, to make room, the one
// that waited longest); the caller frees them after dropping the lock.
size_t takeExpired(Contexts& c, Clock::time_point now, bool makeRoom, IdleContext* expired) {
    size_t n = 0;
    for (size_t i = 0; i < c.count;) {
        // After a removal i stays put: the former last entry now sits there, still unchecked.
        if (now - c.waiting[i].since >= std::chrono::milliseconds(kPoolIdleMilliseconds))
            expired[n++] = removeAt(c, i);
        else
            ++i;
    }
    // Still full means nothing expired, so n is 0 and `expired` cannot overflow.
    if (makeRoom && c.count == kMaxIdleContexts) {
        size_t oldest = 0;
        for (size_t i = 1; i < c.count; ++i) {
            if (c.waiting[i].since < c.waiting[oldest].since)
                oldest = i;
        }
        expired[n++] = removeAt(c, oldest);
    }
    return n;
}

// Each entry needs a non-null free function; it is called unchecked.
void freeAll(IdleContext* idle, size_t count) {
    for (size_t i = 0; i < count; ++i)
        idle[i].free(idle[i].context);
}

} // namespace

bool takeIdleContext(IdleContext* taken) {
    Contexts& c = contexts();
    IdleContext expired[kMaxIdleContexts];
    size_t expiredCount = 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        expiredCount = takeExpired(c, Clock::now(), false, expired);
        // With nothing waiting, *taken stays unwritten.
        if (c.count > 0) {
            size_t newest = 0;
            for (size_t i = 1; i < c.count; ++i) {
                if (c.waiting[i].since > c.waiting[newest].since)
                    newest = i;
            }
            *taken = removeAt(c, newest);
            found = true;
        }
    }
    freeAll(expired, expiredCount);
    return found;
}

void keepIdleContext(const IdleContext& idle) {
    Contexts& c = contexts();
    IdleContext expired[kMaxIdleContexts];
    size_t expiredCount = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        const Clock::time_point now = Clock::now();
        expiredCount = takeExpired(c, now, true, expired);
        // makeRoom left at least one slot open, so the index stays in range.
        c.waiting[c.count++] = Waiting{idle, now};
    }
    freeAll(expired, expiredCount);
}

size_t idleContextCount() {
    Contexts& c = contexts();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.count;
}

void drainIdleContexts() {
    Contexts& c = contexts();
    IdleContext all[kMaxIdleContexts];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        // Each removal lowers count, which ends the loop.
        while (c.count > 0)
            all[n++] = removeAt(c, 0);
    }
    freeAll(all, n);
}

} // namespace oskelt
