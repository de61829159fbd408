#include "convert/PictureScaler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "convert/BoxReduction.h"

namespace oskelt {

namespace {

constexpr int64_t kRowSlack = 64;

int64_t halfUp(int64_t side) {
    return (side + 1) / 2;
}

int64_t roundUpTo64(int64_t value) {
    return (value + 63) / 64 * 64;
}

// libswscale's vector code may touch a few bytes past the end of a row, so it
// never works on the decoder's picture or on the packed result directly but on
// planes with slack after every row and after the last one.
struct PaddedPlanes {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};

    Result allocate(int32_t width, int32_t height) {
        const int64_t lumaStride = roundUpTo64(width) + kRowSlack;
        const int64_t chromaStride = roundUpTo64(halfUp(width)) + kRowSlack;
        const int64_t lumaBytes = lumaStride * (int64_t(height) + 1);
        const int64_t chromaBytes = chromaStride * (halfUp(height) + 1);
        const uint64_t total = uint64_t(lumaBytes) + 2 * uint64_t(chromaBytes);
        if (total > SIZE_MAX || lumaStride > INT32_MAX) {
            return Result::kUnsupported;
        }
        storage.reset(new (std::nothrow) uint8_t[size_t(total)]);
        if (!storage) {
            return Result::kOutOfMemory;
        }
        data[0] = storage.get();
        data[1] = data[0] + lumaBytes;
        data[2] = data[1] + chromaBytes;
        stride[0] = int(lumaStride);
        stride[1] = int(chromaStride);
        stride[2] = int(chromaStride);
        return Result::kOk;
    }
};

void copyRows(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride,
              size_t rowBytes, size_t rows) {
    for (size_t r = 0; r < rows; ++r) {
        std::memcpy(target + r * targetStride, source + r * sourceStride, rowBytes);
    }
}

// Pads a plane in place: each row's slack repeats its last sample and the
// spare row below repeats the last row, so whatever libswscale reads past the
// picture is picture content, never stale memory.
void padPlane(uint8_t* plane, size_t stride, size_t rowBytes, size_t rows) {
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* row = plane + r * stride;
        std::memset(row + rowBytes, row[rowBytes - 1], stride - rowBytes);
    }
    std::memcpy(plane + rows * stride, plane + (rows - 1) * stride, stride);
}

struct SwsContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// The share of the target that a picture covering `covered` of `image` samples fills.
int32_t coveredTarget(int32_t covered, int32_t image, int32_t target) {
    if (covered >= image) {
        return target;
    }
    const int64_t share = (int64_t(covered) * target + image / 2) / image;
    return int32_t(std::clamp<int64_t>(share, 1, target));
}

// The part of a picture that is scaled, plane by plane (Y, U, V).
struct PictureView {
    PlaneView plane[3];
};

// The box pass over a plane in bands of block rows, on the runner's
// threads: each output row reads only its own block of source rows, so the
// bands write what one pass would.
constexpr size_t kMinBoxBandSourceRows = 64;
constexpr int32_t kMaxBoxBands = 64;

struct BoxBands {
    const PlaneView* plane;
    int log2Box;
    uint8_t* target;
    size_t targetStride;
    size_t rowsPerBand; // output rows
    bool failed[kMaxBoxBands];
};

void reduceBand(void* user, int32_t band) {
    BoxBands& b = *static_cast<BoxBands*>(user);
    const size_t rows = b.plane->height >> b.log2Box;
    const size_t top = size_t(band) * b.rowsPerBand;
    const size_t count = std::min(b.rowsPerBand, rows - top);
    const PlaneView part{b.plane->data + (top << b.log2Box) * b.plane->stride, b.plane->stride,
                         b.plane->width, count << b.log2Box};
    b.failed[band] =
        !boxReducePlane(part, b.log2Box, b.target + top * b.targetStride, b.targetStride);
}

bool boxReduceInBands(const PlaneView& plane, int log2Box, uint8_t* target, size_t targetStride,
                      BandRunner* runner) {
    const size_t rows = plane.height >> log2Box;
    const int32_t threads = runner != nullptr ? runner->threads() : 1;
    const size_t wanted = std::min<size_t>(
        {size_t(threads) * 2, size_t(kMaxBoxBands), plane.height / kMinBoxBandSourceRows, rows});
    if (threads < 2 || wanted < 2 || plane.width % (size_t(1) << log2Box) != 0 ||
        plane.height % (size_t(1) << log2Box) != 0) {
        return boxReducePlane(plane, log2Box, target, targetStride);
    }
    BoxBands bands{&plane, log2Box, target, targetStride, (rows + wanted - 1) / wanted, {}};
    const int32_t count = int32_t((rows + bands.rowsPerBand - 1) / bands.rowsPerBand);
    runner->run(count, reduceBand, &bands);
    for (int32_t band = 0; band < count; ++band) {
        if (bands.failed[band]) {
            return false;
        }
    }
    return true;
}

// A large reduction first averages blocks of 2^k x 2^k samples straight from
// the decoder's planes into the resampler's source planes, until the
// picture is between 1.5 and 3 times the target in the direction that
// shrinks least; bicubic resampling takes the rest. Bicubic over the whole
// reduction would run a filter as wide as the reduction for every target
// sample, over a copy of the whole picture.
Result resample(const PictureView& source, int32_t targetWidth, int32_t targetHeight,
                PaddedPlanes* target, BandRunner* runner) {
    const int log2Box = boxLog2For(int64_t(source.plane[0].width), int64_t(source.plane[0].height),
                                   targetWidth, targetHeight);
    const int32_t sourceWidth = int32_t(source.plane[0].width >> log2Box);
    const int32_t sourceHeight = int32_t(source.plane[0].height >> log2Box);
    PaddedPlanes padded;
    Result allocated = padded.allocate(sourceWidth, sourceHeight);
    if (allocated == Result::kOk) {
        allocated = target->allocate(targetWidth, targetHeight);
    }
    if (allocated != Result::kOk) {
        return allocated;
    }
    for (int i = 0; i < 3; ++i) {
        const PlaneView& plane = source.plane[i];
        const size_t stride = size_t(padded.stride[i]);
        if (log2Box == 0) {
            copyRows(plane.data, plane.stride, padded.data[i], stride, plane.width, plane.height);
        } else if (!boxReduceInBands(plane, log2Box, padded.data[i], stride, runner)) {
            // The block side was chosen to fit the plane: only the row of
            // sums can have failed.
            return Result::kOutOfMemory;
        }
        padPlane(padded.data[i], stride, plane.width >> log2Box, plane.height >> log2Box);
    }

    // Bicubic widens its support when it shrinks, which suits thumbnails, and
    // accurate rounding keeps a flat area flat. Bit-exact: libswscale's vector
    // code otherwise rounds differently for some sizes, so the same request
    // would give other bytes on another processor (or in the WebAssembly
    // build, which runs its C code).
    std::unique_ptr<SwsContext, SwsContextDeleter> context(
        sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_YUV420P, targetWidth, targetHeight,
                       AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                       nullptr, nullptr));
    if (!context) {
        return Result::kUnsupported; // a size the scaler will not serve
    }
    const uint8_t* const sourcePlanes[3] = {padded.data[0], padded.data[1], padded.data[2]};
    const int scaledRows = sws_scale(context.get(), sourcePlanes, padded.stride, 0, sourceHeight,
                                     target->data, target->stride);
    return scaledRows == targetHeight ? Result::kOk : Result::kUnsupported;
}

} // namespace

Result scalePicture(const PlanarPicture& picture, int32_t imageWidth, int32_t imageHeight,
                    int32_t targetWidth, int32_t targetHeight, ScaledPicture* scaled,
                    BandRunner* runner) {
    if (scaled == nullptr || picture.y == nullptr || picture.u == nullptr || picture.v == nullptr ||
        picture.width <= 0 || picture.height <= 0 || imageWidth <= 0 || imageHeight <= 0 ||
        targetWidth <= 0 || targetHeight <= 0 || targetWidth > 65534 || targetHeight > 65534) {
        return Result::kUnsupported;
    }
    const int32_t sourceWidth = std::min(picture.width, imageWidth);
    const int32_t sourceHeight = std::min(picture.height, imageHeight);
    const int32_t coveredWidth = coveredTarget(sourceWidth, imageWidth, targetWidth);
    const int32_t coveredHeight = coveredTarget(sourceHeight, imageHeight, targetHeight);

    const size_t chromaWidth = size_t(halfUp(sourceWidth));
    const size_t chromaHeight = size_t(halfUp(sourceHeight));
    const PictureView source{
        {PlaneView{picture.y, lumaStride(picture), size_t(sourceWidth), size_t(sourceHeight)},
         PlaneView{picture.u, chromaStrideU(picture), chromaWidth, chromaHeight},
         PlaneView{picture.v, chromaStrideV(picture), chromaWidth, chromaHeight}}};
    PaddedPlanes resampled;
    const Result status = resample(source, coveredWidth, coveredHeight, &resampled, runner);
    if (status != Result::kOk) {
        return status;
    }

    const size_t width = size_t(targetWidth + (targetWidth & 1));
    const size_t height = size_t(targetHeight + (targetHeight & 1));
    const uint64_t lumaBytes = uint64_t(width) * height;
    if (lumaBytes / 2 * 3 > SIZE_MAX) {
        return Result::kUnsupported;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(lumaBytes / 2 * 3)]);
    if (!block) {
        return Result::kOutOfMemory;
    }
    uint8_t* y = block.get();
    uint8_t* u = y + lumaBytes;
    uint8_t* v = u + lumaBytes / 4;
    if (coveredWidth < targetWidth || coveredHeight < targetHeight) {
        std::memset(y, kBlackLuma, size_t(lumaBytes));
        std::memset(u, kNeutralChroma, size_t(lumaBytes / 2));
    }
    copyRows(resampled.data[0], size_t(resampled.stride[0]), y, width, size_t(coveredWidth),
             size_t(coveredHeight));
    copyRows(resampled.data[1], size_t(resampled.stride[1]), u, width / 2,
             size_t(halfUp(coveredWidth)), size_t(halfUp(coveredHeight)));
    copyRows(resampled.data[2], size_t(resampled.stride[2]), v, width / 2,
             size_t(halfUp(coveredWidth)), size_t(halfUp(coveredHeight)));
    // An odd target leaves one luma column or row that only I420 output shows;
    // repeating the edge keeps it from reading as a black line.
    if (coveredWidth == targetWidth && size_t(targetWidth) < width) {
        for (size_t r = 0; r < size_t(coveredHeight); ++r) {
            y[r * width + width - 1] = y[r * width + width - 2];
        }
    }
    if (coveredHeight == targetHeight && size_t(targetHeight) < height) {
        std::memcpy(y + (height - 1) * width, y + (height - 2) * width, width);
    }
    scaled->block = std::move(block);
    scaled->picture = PlanarPicture{y, u, v, int32_t(width), int32_t(height)};
    return Result::kOk;
}

} // namespace oskelt
