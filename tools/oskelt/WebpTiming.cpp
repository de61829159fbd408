/*
 * Changes the duration of the last frame in an animated WebP file by walking its RIFF chunks and
 * patching three bytes. The file is read whole and written back whole, without decoding; when no
 * frame is found it returns false and writes nothing.
 */
#include "oskelt/WebpTiming.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "oskelt/FileIo.h"

namespace tool {

namespace {

// Little-endian, as RIFF stores numbers. The caller must make sure that four bytes remain from
// `at`.
uint32_t readU32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// ANMF payload: X, Y, width - 1, height - 1 (24 bits each), duration (24 bits).
constexpr size_t kAnmfDurationOffset = 12;
constexpr int64_t kMaxDuration = 0xFFFFFF;

} // namespace

bool setLastWebpFrameDuration(const std::string& path, int64_t durationMs) {
    std::vector<uint8_t> file = readWholeFile(path);
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0) {
        return false;
    }
    // 0 means no frame found; a real position is at least 32, past the file and chunk headers.
    size_t lastDuration = 0;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint64_t size = readU32(file, at + 4);
        if (std::memcmp(file.data() + at, "ANMF", 4) == 0 &&
            at + 8 + kAnmfDurationOffset + 3 <= file.size()) {
            lastDuration = at + 8 + kAnmfDurationOffset;
        }
        // Chunks are padded to even length: one at 12 with 7 bytes of payload puts the next at 28.
        // The sum is 64-bit so that a huge size cannot wrap, and a chunk reaching past the end
        // stops the walk.
        const uint64_t next = uint64_t(at) + 8 + size + (size & 1);
        if (next <= at || next > file.size()) {
            break;
        }
        at = size_t(next);
    }
    if (lastDuration == 0) {
        return false;
    }
    // Clamped to what 24 bits hold, then stored low byte first: 300 becomes 44, 1, 0.
    const int64_t d = durationMs < 0 ? 0 : durationMs > kMaxDuration ? kMaxDuration : durationMs;
    file[lastDuration] = uint8_t(d);
    file[lastDuration + 1] = uint8_t(d >> 8);
    file[lastDuration + 2] = uint8_t(d >> 16);
    writeWholeFile(path, file);
    return true;
}

} // namespace tool
