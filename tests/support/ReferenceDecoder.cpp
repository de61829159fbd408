/*
 * Decodes a whole H.265 elementary stream with libavcodec into tightly packed 4:2:0 pictures. The
 * parser cuts the bytes into access units, each unit goes to the decoder, and the pictures that
 * are ready are copied out before the next unit is sent, so the decoder's output never backs up.
 * After the last unit a null packet makes the decoder release the pictures it holds back for
 * reordering. Errors from the decoder leave as exceptions, and the deleters then free the libav
 * objects.
 */
#include "support/ReferenceDecoder.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace oskelt_test {
namespace {

// The free function wants the address of a pointer so that it can null it. Here it nulls only the
// parameter; the unique_ptr drops its own copy.
struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Never returns, and the callers rely on that: no code after a call to it handles the failed
// status.
void fail(const std::string& what, int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw std::runtime_error("reference decode: " + what + ": " + text);
}

// Copies row by row because linesize may exceed the visible width. A 64x48 frame packs into 3072 +
// 2 * 768 = 4608 bytes.
ReferencePicture pack(const AVFrame* frame) {
    // The two formats share one memory layout and differ only in sample range, so one copy loop
    // serves both.
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
        throw std::runtime_error("reference decode: picture is not 8-bit 4:2:0");
    ReferencePicture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.planes.resize(picture.lumaSize() + 2 * picture.chromaSize());
    uint8_t* out = picture.planes.data();
    const int widths[3] = {frame->width, frame->width / 2, frame->width / 2};
    const int heights[3] = {frame->height, frame->height / 2, frame->height / 2};
    for (int plane = 0; plane < 3; ++plane) {
        for (int row = 0; row < heights[plane]; ++row) {
            std::memcpy(out,
                        frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane],
                        static_cast<size_t>(widths[plane]));
            out += widths[plane];
        }
    }
    return picture;
}

void drainFrames(AVCodecContext* context, AVFrame* frame, std::vector<ReferencePicture>& out) {
    for (;;) {
        const int status = avcodec_receive_frame(context, frame);
        // EAGAIN means the decoder wants more input, EOF that it is fully drained. Both end the
        // loop normally.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        if (status < 0)
            fail("receive", status);
        out.push_back(pack(frame));
        av_frame_unref(frame);
    }
}

} // namespace

std::vector<ReferencePicture> referenceDecode(const std::vector<uint8_t>& stream,
                                              const ReferenceOptions& options) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (codec == nullptr)
        throw std::runtime_error("reference decode: no HEVC decoder");
    std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVCodecParserContext, ParserDeleter> parser(av_parser_init(AV_CODEC_ID_HEVC));
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!context || !parser || !frame || !packet)
        throw std::runtime_error("reference decode: out of memory");
    context->thread_count = 1;
    context->apply_cropping = 1;
    // Without this the crop of the left offset is rounded down to keep the
    // planes aligned; the oracle must crop exactly.
    context->flags |= AV_CODEC_FLAG_UNALIGNED;
    if (options.skipLoopFilter)
        context->skip_loop_filter = AVDISCARD_ALL;
    int status = avcodec_open2(context.get(), codec, nullptr);
    if (status < 0)
        fail("open", status);

    // The parser needs padded input.
    std::vector<uint8_t> input(stream);
    // The padding only keeps the parser's read-ahead inside the buffer; left below counts the
    // stream's own bytes without it.
    input.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::vector<ReferencePicture> pictures;
    const uint8_t* data = input.data();
    int left = static_cast<int>(stream.size());
    // A call without input makes the parser release the last access unit.
    bool flushed = false;
    while (!flushed) {
        uint8_t* unitData = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(parser.get(), context.get(), &unitData, &unitSize, data,
                                          left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        data += used;
        left -= used;
        if (unitSize > 0) {
            packet->data = unitData;
            packet->size = unitSize;
            status = avcodec_send_packet(context.get(), packet.get());
            if (status < 0)
                fail("send", status);
            drainFrames(context.get(), frame.get(), pictures);
        }
        // The call that hands out the last unit can also find left at 0, but its unitSize is
        // positive, so the loop runs once more and ends when a call neither consumes nor yields
        // anything.
        flushed = left == 0 && unitSize == 0 && used == 0;
    }
    status = avcodec_send_packet(context.get(), nullptr);
    if (status < 0)
        fail("drain", status);
    drainFrames(context.get(), frame.get(), pictures);
    return pictures;
}

} // namespace oskelt_test
