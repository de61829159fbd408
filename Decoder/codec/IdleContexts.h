// Decoding contexts that outlive the engine that used them, so that a host
// making a fresh decoder for every image reuses one whose state and
// per-picture tables are already allocated and faulted in, instead of the
// system mapping and zeroing them again for every picture.
//
// A context comes with the ids of the parameter sets it may still hold
// from earlier streams; the engine that takes it decides whether its first
// packet overwrites them all before anything can look them up. The pool
// holds a few contexts for a short while, like the buffer pool: a context
// nobody takes within kPoolIdleMilliseconds is freed at the next call. It
// stores contexts as opaque pointers and knows nothing of the engine.
#ifndef OSKELT_CODEC_IDLE_CONTEXTS_H
#define OSKELT_CODEC_IDLE_CONTEXTS_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

// A colour and an alpha engine per image.
constexpr size_t kMaxIdleContexts = 2;

// Parameter set ids, one bit each: 16 VPS, 16 SPS, 64 PPS.
struct ParameterSetIds {
    uint16_t vps = 0;
    uint16_t sps = 0;
    uint64_t pps = 0;

    bool within(const ParameterSetIds& other) const {
        return (vps & ~other.vps) == 0 && (sps & ~other.sps) == 0 && (pps & ~other.pps) == 0;
    }
    ParameterSetIds& operator|=(const ParameterSetIds& other) {
        vps = uint16_t(vps | other.vps);
        sps = uint16_t(sps | other.sps);
        pps |= other.pps;
        return *this;
    }
};

using ContextFree = void (*)(void* context);

struct IdleContext {
    void* context = nullptr;
    ParameterSetIds held; // what it may hold from earlier streams
    ContextFree free = nullptr;
};

// The context kept last, or false when none waits.
bool takeIdleContext(IdleContext* taken);
// Keeps the context for a later engine; the pool frees it with its free
// function when full or when it waited too long.
void keepIdleContext(const IdleContext& idle);

// For tests and benchmarks: contexts now waiting, and freeing them all.
size_t idleContextCount();
void drainIdleContexts();

} // namespace oskelt

#endif // OSKELT_CODEC_IDLE_CONTEXTS_H
