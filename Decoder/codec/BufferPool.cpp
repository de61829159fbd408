#include "codec/BufferPool.h"

#include <chrono>
#include <mutex>
#include <new>
#include <utility>

namespace oskelt {
namespace {

using Clock = std::chrono::steady_clock;

struct Waiting {
    uint8_t* data = nullptr;
    size_t size = 0;
    Clock::time_point since{};
};

// Plain storage without a destructor: decoder objects that a host destroys
// during the process's exit still find the pool in place. Buffers waiting
// at exit stay reachable from here.
struct Pool {
    std::mutex lock;
    Waiting waiting[kPoolMaxBuffers];
    size_t count = 0;
    size_t bytes = 0;
};

Pool& pool() {
    static Pool* const instance = new Pool();
    return *instance;
}

void freeBytes(uint8_t* data) {
    delete[] data;
}

// Removes entry i and returns its bytes; the caller holds the lock.
uint8_t* removeAt(Pool& p, size_t i) {
    uint8_t* const data = p.waiting[i].data;
    p.bytes -= p.waiting[i].size;
    p.waiting[i] = p.waiting[--p.count];
    p.waiting[p.count] = Waiting{};
    return data;
}

// Takes out every buffer that waited too long; the caller frees them after
// dropping the lock.
size_t takeExpired(Pool& p, Clock::time_point now, uint8_t** expired) {
    size_t n = 0;
    for (size_t i = 0; i < p.count;) {
        if (now - p.waiting[i].since >= std::chrono::milliseconds(kPoolIdleMilliseconds))
            expired[n++] = removeAt(p, i);
        else
            ++i;
    }
    return n;
}

// A waiting buffer serves a request of `size` bytes when it is large enough
// without being much larger: a small picture shouldn't hold a large buffer
// that a large picture could use.
bool serves(size_t waiting, size_t size) {
    return waiting >= size && waiting / 2 <= size;
}

} // namespace

PooledBytes::PooledBytes(PooledBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PooledBytes& PooledBytes::operator=(PooledBytes&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PooledBytes PooledBytes::take(size_t size) {
    if (size == 0)
        size = 1;
    Pool& p = pool();
    uint8_t* expired[kPoolMaxBuffers];
    size_t expiredCount = 0;
    uint8_t* found = nullptr;
    size_t foundSize = 0;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        expiredCount = takeExpired(p, Clock::now(), expired);
        size_t best = p.count;
        for (size_t i = 0; i < p.count; ++i) {
            if (serves(p.waiting[i].size, size) &&
                (best == p.count || p.waiting[i].size < p.waiting[best].size))
                best = i;
        }
        if (best != p.count) {
            foundSize = p.waiting[best].size;
            found = removeAt(p, best);
        }
    }
    for (size_t i = 0; i < expiredCount; ++i)
        freeBytes(expired[i]);
    if (found != nullptr)
        return PooledBytes(found, foundSize);
    uint8_t* const fresh = new (std::nothrow) uint8_t[size];
    return fresh != nullptr ? PooledBytes(fresh, size) : PooledBytes();
}

void PooledBytes::reset() {
    uint8_t* const data = std::exchange(data_, nullptr);
    const size_t size = std::exchange(size_, 0);
    if (data == nullptr)
        return;
    if (size > kPoolMaxBytes) {
        freeBytes(data);
        return;
    }
    Pool& p = pool();
    uint8_t* dropped[kPoolMaxBuffers + 1];
    size_t droppedCount = 0;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        const Clock::time_point now = Clock::now();
        droppedCount = takeExpired(p, now, dropped);
        // Make room by letting the longest waiting buffers go.
        while (p.count > 0 && (p.count == kPoolMaxBuffers || p.bytes + size > kPoolMaxBytes)) {
            size_t oldest = 0;
            for (size_t i = 1; i < p.count; ++i) {
                if (p.waiting[i].since < p.waiting[oldest].since)
                    oldest = i;
            }
            dropped[droppedCount++] = removeAt(p, oldest);
        }
        p.waiting[p.count++] = Waiting{data, size, now};
        p.bytes += size;
    }
    for (size_t i = 0; i < droppedCount; ++i)
        freeBytes(dropped[i]);
}

uint8_t* PooledBytes::release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
}

PoolContents poolContents() {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    return PoolContents{p.count, p.bytes};
}

void drainPool() {
    Pool& p = pool();
    uint8_t* all[kPoolMaxBuffers];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        while (p.count > 0)
            all[n++] = removeAt(p, 0);
    }
    for (size_t i = 0; i < n; ++i)
        freeBytes(all[i]);
}

} // namespace oskelt
