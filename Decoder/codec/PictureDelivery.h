// The picture buffer of a decoder object and the steps that put a picture
// the engine has finished into it: one planar 4:2:0 block (Y, then U, then
// V, rows packed), optionally behind a FrameRecord in a 64-byte header.
#ifndef OSKELT_CODEC_PICTURE_DELIVERY_H
#define OSKELT_CODEC_PICTURE_DELIVERY_H

#include <cstddef>
#include <cstdint>

#include "codec/BufferPool.h"
#include "codec/HevcEngine.h"

// Room in front of the planes for the FrameRecord, always reserved.
namespace oskelt {

constexpr size_t kFrameRecordBytes = 64;
// Picture room without an announced size: a 2560x1600 planar 4:2:0 picture.
constexpr size_t kDefaultPictureBytes = 6144000;
constexpr size_t kDefaultCapacity = kDefaultPictureBytes + kFrameRecordBytes;

// Capacity for an announced picture size: the size rounded up to whole 8x8
// blocks of 64 luma and 2 x 16 chroma bytes, plus the FrameRecord room.
// False for a negative size or a buffer larger than a signed 32-bit size
// can describe (the size handed out with each picture is one).
bool announcedCapacity(int32_t width, int32_t height, size_t* capacity);

// The picture buffer holds no memory until a picture arrives; it then takes
// just the room that picture needs from the process-wide pool, and more when
// a larger one comes, up to its capacity (the bound set at open).
class PictureBuffer {
public:
    void open(size_t capacity);
    // Gives the memory back to the pool; the capacity becomes 0.
    void release();
    // Room for `bytes` (at most the capacity). False when memory runs out.
    bool reserve(size_t bytes);

    uint8_t* data() const { return bytes_.data(); }
    size_t capacity() const { return capacity_; }

private:
    PooledBytes bytes_;
    size_t capacity_ = 0;
};

// A picture copied into a PictureBuffer, as it is handed out.
struct FinishedPicture {
    uint8_t* buffer = nullptr; // start of the buffer: the header or the Y plane
    uint8_t* planeY = nullptr;
    uint8_t* planeU = nullptr;
    uint8_t* planeV = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t size = 0;    // the three planes, w * h * 3 / 2
    int32_t strideY = 0; // row strides: w and w / 2 for a copied picture
    int32_t strideU = 0;
    int32_t strideV = 0;
    bool withRecord = false;
};

enum class CopyOutcome {
    kCopied,
    kNotWanted,
    kTooLarge,
    kNoMemory
};

// Reads the geometry of the picture the engine has just handed out and, if
// header and planes fit the buffer's capacity, copies the planes in. A
// picture that doesn't fit is not written at all; one nobody will see
// (`wanted` false) is measured and checked the same way, but not copied
// (kNotWanted, with only the size filled in).
CopyOutcome copyFinishedPicture(HevcEngine* engine, PlaneCopyRequest* request,
                                PictureBuffer& buffer, bool withRecord, bool wanted,
                                FinishedPicture* picture);

// As copyFinishedPicture, but the planes stay where the engine keeps them:
// only a FrameRecord is written at the buffer's start, describing them.
// They are valid until the next decode call.
CopyOutcome lendFinishedPicture(HevcEngine* engine, PlaneCopyRequest* request,
                                PictureBuffer& buffer, FinishedPicture* picture);

// Writes the FrameRecord describing the picture at the buffer's start.
void writeFrameRecord(const FinishedPicture& picture);

} // namespace oskelt

#endif // OSKELT_CODEC_PICTURE_DELIVERY_H
