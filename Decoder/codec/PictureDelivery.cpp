#include "codec/PictureDelivery.h"

#include <cstring>
#include <limits>

#include <OskeltDec/OskeltCodec.h>

namespace oskelt {

static_assert(sizeof(FrameRecord) <= kFrameRecordBytes, "FrameRecord outgrows its header");

namespace {

constexpr int64_t kBlockSide = 8;
constexpr int64_t kBytesPerBlock = 96; // 64 luma + 2 x 16 chroma
constexpr int64_t kLargestSize = std::numeric_limits<int32_t>::max();

int64_t blocksFor(int32_t samples) {
    return (static_cast<int64_t>(samples) + kBlockSide - 1) / kBlockSide;
}

} // namespace

bool announcedCapacity(int32_t width, int32_t height, size_t* capacity) {
    if (width < 0 || height < 0)
        return false;
    // At most 2^28 blocks each way: 2^56 * 96 still fits in 64 bits.
    const int64_t bytes = blocksFor(height) * blocksFor(width) * kBytesPerBlock +
                          static_cast<int64_t>(kFrameRecordBytes);
    if (bytes > kLargestSize)
        return false;
    *capacity = static_cast<size_t>(bytes);
    return true;
}

void PictureBuffer::open(size_t capacity) {
    release();
    capacity_ = capacity;
}

void PictureBuffer::release() {
    bytes_.reset();
    capacity_ = 0;
}

bool PictureBuffer::reserve(size_t bytes) {
    if (bytes_.size() >= bytes)
        return true;
    // The old picture need not survive: the next one overwrites it.
    bytes_.reset();
    bytes_ = PooledBytes::take(bytes);
    return bytes_.data() != nullptr;
}

CopyOutcome copyFinishedPicture(HevcEngine* engine, PlaneCopyRequest* request,
                                PictureBuffer& buffer, bool withRecord, bool wanted,
                                FinishedPicture* picture) {
    readPictureInfo(engine, &request->info);
    const int32_t width = request->info.width;
    const int32_t height = request->info.height;
    if (width < 0 || height < 0)
        return CopyOutcome::kTooLarge;

    // The chroma planes, (w/2) x (h/2) each, are never larger than (w*h)/4,
    // so header plus w*h*3/2 bounds every byte written.
    const int64_t lumaBytes = static_cast<int64_t>(width) * height;
    const int64_t pictureBytes = lumaBytes * 3 / 2;
    const size_t header = withRecord ? kFrameRecordBytes : 0;
    if (pictureBytes > kLargestSize ||
        static_cast<uint64_t>(pictureBytes) + header > buffer.capacity())
        return CopyOutcome::kTooLarge;
    picture->width = width;
    picture->height = height;
    picture->size = static_cast<int32_t>(pictureBytes);
    picture->withRecord = withRecord;
    if (!wanted)
        return CopyOutcome::kNotWanted;
    if (!buffer.reserve(static_cast<size_t>(pictureBytes) + header))
        return CopyOutcome::kNoMemory;

    uint8_t* const start = buffer.data();
    request->planeY = start + header;
    request->planeU = request->planeY + lumaBytes;
    request->planeV = request->planeU + lumaBytes / 4;
    // The copy refreshes the geometry from the same picture; the size that
    // passed the check above is the one reported.
    copyPicture(engine, request);

    picture->buffer = start;
    picture->planeY = request->planeY;
    picture->planeU = request->planeU;
    picture->planeV = request->planeV;
    picture->strideY = width;
    picture->strideU = width / 2;
    picture->strideV = width / 2;
    return CopyOutcome::kCopied;
}

CopyOutcome lendFinishedPicture(HevcEngine* engine, PlaneCopyRequest* request,
                                PictureBuffer& buffer, FinishedPicture* picture) {
    // The same size rules as a copy, so that lending changes nothing but
    // where the planes are read.
    const CopyOutcome measured = copyFinishedPicture(engine, request, buffer, true, false, picture);
    if (measured != CopyOutcome::kNotWanted)
        return measured;
    LentPlanes planes{};
    if (!lendPicture(engine, &planes))
        return CopyOutcome::kTooLarge;
    if (!buffer.reserve(kFrameRecordBytes))
        return CopyOutcome::kNoMemory;
    picture->buffer = buffer.data();
    picture->planeY = const_cast<uint8_t*>(planes.y);
    picture->planeU = const_cast<uint8_t*>(planes.u);
    picture->planeV = const_cast<uint8_t*>(planes.v);
    picture->strideY = planes.strideY;
    picture->strideU = planes.strideU;
    picture->strideV = planes.strideV;
    return CopyOutcome::kCopied;
}

void writeFrameRecord(const FinishedPicture& picture) {
    FrameRecord record{};
    record.planeY = picture.planeY;
    record.planeU = picture.planeU;
    record.planeV = picture.planeV;
    record.strideY = picture.strideY;
    record.strideU = picture.strideU;
    record.strideV = picture.strideV;
    record.width = picture.width;
    record.height = picture.height;
    record.reservedZero = 0;
    record.reservedOne = 1;
    std::memcpy(picture.buffer, &record, sizeof record);
}

} // namespace oskelt
