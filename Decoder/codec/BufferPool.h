// Large byte buffers that outlive the decoder object that used them, so
// that a host making a fresh decoder for every image (as image viewers and
// thumbnailers do) reuses memory that is already mapped instead of having
// the system map and zero new pages for every picture.
//
// One pool serves the whole process: packet bytes, the decoder objects'
// picture buffers and the engine's decoded pictures. It is bounded (a few
// buffers, a few tens of megabytes) and keeps a buffer only for a short
// while: a buffer nobody takes within kPoolIdleMilliseconds is freed at the
// next pool call. The pool starts no thread and sets no timer; it is safe to use
// from several threads at once.
#ifndef OSKELT_CODEC_BUFFER_POOL_H
#define OSKELT_CODEC_BUFFER_POOL_H

#include <cstddef>
#include <cstdint>

namespace oskelt {

// Room for the planes of a 7680x4320 picture (50 MB) besides a few packets.
constexpr size_t kPoolMaxBuffers = 8;
constexpr size_t kPoolMaxBytes = size_t(96) << 20;
constexpr int64_t kPoolIdleMilliseconds = 2000;

// Owns a buffer taken from the pool and gives it back when it goes.
class PooledBytes {
public:
    PooledBytes() = default;
    ~PooledBytes() { reset(); }
    PooledBytes(PooledBytes&& other) noexcept;
    PooledBytes& operator=(PooledBytes&& other) noexcept;
    PooledBytes(const PooledBytes&) = delete;
    PooledBytes& operator=(const PooledBytes&) = delete;

    // At least `size` bytes of unspecified contents; empty (data() null)
    // when memory runs out.
    static PooledBytes take(size_t size);

    // Gives the buffer back to the pool; the handle becomes empty.
    void reset();

    // For owners of another kind (a reference-counted buffer of the
    // engine): the handle lets go of the bytes without giving them back,
    // and adopt() makes a handle of them again, to give them back.
    uint8_t* release();
    static PooledBytes adopt(uint8_t* data, size_t size) { return PooledBytes(data, size); }

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    PooledBytes(uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// For tests and benchmarks: buffers now waiting in the pool and their bytes.
struct PoolContents {
    size_t buffers;
    size_t bytes;
};
PoolContents poolContents();
// Frees every waiting buffer.
void drainPool();

} // namespace oskelt

#endif // OSKELT_CODEC_BUFFER_POOL_H
