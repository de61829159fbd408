/*
 * Hands rows from a decode thread to the writer one band at a time, under one mutex and one
 * condition variable. takeBand publishes a band and blocks the decode; row serves pointers into
 * that band and releases it when a row beyond it is asked for. Rows must therefore be asked for in
 * ascending order, and a pointer holds only until a row past its band is requested or the decode
 * is finished.
 */
#include "oskelt/DecodedRows.h"

#include "oskelt/OskeltImage.h"

namespace tool {

DecodedRows::DecodedRows(ImageDecoder* decoder, const uint8_t* data, size_t length, int32_t frame,
                         PixelFormat format, int32_t width, int32_t height)
    : rowBytes_(size_t(width) * size_t(bytesPerPixel(format))), height_(height) {
    decode_ = std::thread([this, decoder, data, length, frame, format, width, height] {
        RowOutputImage request{takeBand, this, width, height, format, 0};
        const int32_t status = oskeltDecodeImageRows(decoder, data, length, frame, &request);
        std::lock_guard<std::mutex> guard(lock_);
        status_ = status;
        done_ = true;
        band_ = nullptr;
        changed_.notify_all();
    });
}

DecodedRows::~DecodedRows() {
    finish(true);
}

int32_t DecodedRows::takeBand(void* user, const uint8_t* rows, int32_t firstRow, int32_t count) {
    DecodedRows& self = *static_cast<DecodedRows*>(user);
    std::unique_lock<std::mutex> guard(self.lock_);
    if (self.stopped_) {
        return 1;
    }
    self.band_ = rows;
    self.bandFirst_ = firstRow;
    self.bandRows_ = count;
    self.changed_.notify_all();
    // The library reuses the band's memory once this returns.
    self.changed_.wait(guard, [&] { return self.band_ == nullptr || self.stopped_; });
    return self.stopped_ ? 1 : 0;
}

const uint8_t* DecodedRows::row(int32_t y) {
    std::unique_lock<std::mutex> guard(lock_);
    taken_ = y + 1;
    if (band_ != nullptr && y >= bandFirst_ + bandRows_) {
        band_ = nullptr; // the writer is past this band: let the decode go on
        changed_.notify_all();
    }
    changed_.wait(guard, [&] { return (band_ != nullptr && y < bandFirst_ + bandRows_) || done_; });
    // Null means that the decode ended before it reached y, or that y lies before the current
    // band.
    if (band_ == nullptr || y < bandFirst_) {
        return nullptr;
    }
    return band_ + size_t(y - bandFirst_) * rowBytes_;
}

void DecodedRows::finish(bool stop) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A decode that has already ended keeps its own status, so its failure is not mistaken for
        // a stop by the writer.
        if (stop && !done_) {
            stopped_ = true;
        }
        band_ = nullptr;
        changed_.notify_all();
    }
    if (decode_.joinable()) {
        decode_.join();
    }
}

bool DecodedRows::complete() {
    // Rows left untaken would hold the decode up: it is stopped instead.
    finish(taken_ < height_);
    return !stopped_ && status_ == STATUS_OK;
}

int32_t DecodedRows::status() {
    finish(true);
    return stopped_ ? STATUS_OK : status_;
}

} // namespace tool
