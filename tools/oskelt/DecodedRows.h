// The rows of one frame as the library converts them: the library's row
// decode runs on a thread of its own and waits on each band of rows until
// the writer has taken them, so that neither the library nor the tool holds
// the converted frame whole.
#ifndef OSKELT_TOOL_DECODED_ROWS_H
#define OSKELT_TOOL_DECODED_ROWS_H

#include <OskeltDec/OskeltDec.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "oskelt/RowSource.h"

namespace tool {

class DecodedRows final : public RowSource {
public:
    // Starts decoding `frame`; nothing else may use the decoder until the
    // rows are complete or the object is gone.
    DecodedRows(ImageDecoder* decoder, const uint8_t* data, size_t length, int32_t frame,
                PixelFormat format, int32_t width, int32_t height);
    // Stops a decode whose rows were not all taken, and waits for it.
    ~DecodedRows() override;
    DecodedRows(const DecodedRows&) = delete;
    DecodedRows& operator=(const DecodedRows&) = delete;

    const uint8_t* row(int32_t y) override;
    // Waits for the decode's end: true when it succeeded.
    bool complete() override;
    // The decode's status once it ended; a decode the writer stopped (it
    // failed itself) is not the decode's failure and reads STATUS_OK.
    int32_t status();

private:
    static int32_t takeBand(void* user, const uint8_t* rows, int32_t firstRow, int32_t count);
    void finish(bool stop);

    size_t rowBytes_;
    int32_t height_;
    int32_t taken_ = 0; // rows the writer asked for
    std::mutex lock_;
    std::condition_variable changed_;
    const uint8_t* band_ = nullptr; // rows the decode waits on the writer to take
    int32_t bandFirst_ = 0;
    int32_t bandRows_ = 0;
    bool stopped_ = false; // by the writer
    bool done_ = false;
    int32_t status_ = STATUS_OK;
    std::thread decode_;
};

} // namespace tool

#endif // OSKELT_TOOL_DECODED_ROWS_H
