#include "oskelt/StillOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <vector>

#include "oskelt/AvError.h"
#include "oskelt/FileIo.h"
#include "oskelt/ToolError.h"
#include "oskelt/ToolOutput.h"
#include "oskelt/WebpOutput.h"

namespace tool {

namespace {

struct AvStill {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    ~AvStill() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

// FFmpeg's MJPEG encoder takes a quantiser scale from 1 (finest) to 31:
// quality 100 to 50 maps onto 1 to 5, 50 to 0 onto 5 to 31.
int jpegQscale(int quality) {
    const int q = quality >= 50 ? (100 - quality) * 4 / 50 + 1 : 5 + (50 - quality) * 26 / 50;
    return q < 1 ? 1 : (q > 31 ? 31 : q);
}

// JPEG, PPM, PAM and TIFF through FFmpeg's encoders.
std::vector<uint8_t> encodeWithFfmpeg(OutputFormat format, const uint8_t* pixels, int32_t width,
                                      int32_t height, int channels, int quality,
                                      const std::string& what) {
    AVCodecID id = AV_CODEC_ID_NONE;
    AVPixelFormat layout = channels == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    switch (format) {
    case OutputFormat::Jpeg:
        id = AV_CODEC_ID_MJPEG;
        layout = AV_PIX_FMT_YUVJ444P;
        break;
    case OutputFormat::Ppm:
        id = AV_CODEC_ID_PPM;
        layout = AV_PIX_FMT_RGB24;
        break;
    case OutputFormat::Pam:
        id = AV_CODEC_ID_PAM;
        break;
    case OutputFormat::Tiff:
        id = AV_CODEC_ID_TIFF;
        break;
    default:
        failure("internal: no FFmpeg encoder for " + what);
    }
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) {
        failure("cannot write " + what + ": this FFmpeg has no " + avcodec_get_name(id) +
                " encoder");
    }
    AvStill s;
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) {
        failure("out of memory while writing " + what);
    }
    s.codec->width = width;
    s.codec->height = height;
    s.codec->pix_fmt = layout;
    s.codec->time_base = AVRational{1, 25};
    if (format == OutputFormat::Jpeg) {
        s.codec->color_range = AVCOL_RANGE_JPEG;
        s.codec->flags |= AV_CODEC_FLAG_QSCALE;
        s.codec->global_quality = FF_QP2LAMBDA * jpegQscale(quality);
        // 4:2:0 as every camera writes it from quality 90 down; 4:4:4 above.
        if (quality < 90) {
            s.codec->pix_fmt = layout = AV_PIX_FMT_YUVJ420P;
        }
    }
    if (format == OutputFormat::Tiff) {
        // Deflate, as most TIFF writers use; FFmpeg's default (PackBits)
        // leaves photographs about their raw size.
        av_opt_set(s.codec->priv_data, "compression_algo", "deflate", 0);
    }
    int r = avcodec_open2(s.codec, encoder, nullptr);
    if (r < 0) {
        failure("cannot write " + what + ": the encoder refused the picture: " + avError(r));
    }
    s.frame->format = layout;
    s.frame->width = width;
    s.frame->height = height;
    r = av_frame_get_buffer(s.frame, 0);
    if (r < 0) {
        failure("out of memory while writing " + what);
    }
    const AVPixelFormat source = channels == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    s.sws = sws_getContext(width, height, source, width, height, layout,
                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                           nullptr);
    if (s.sws == nullptr) {
        failure("cannot convert the picture for " + what);
    }
    const uint8_t* src[4] = {pixels, nullptr, nullptr, nullptr};
    const int srcStride[4] = {width * channels, 0, 0, 0};
    sws_scale(s.sws, src, srcStride, 0, height, s.frame->data, s.frame->linesize);
    r = avcodec_send_frame(s.codec, s.frame);
    if (r >= 0) {
        r = avcodec_send_frame(s.codec, nullptr);
    }
    if (r >= 0) {
        r = avcodec_receive_packet(s.codec, s.packet);
    }
    if (r < 0) {
        failure("cannot write " + what + ": encoding failed: " + avError(r));
    }
    return std::vector<uint8_t>(s.packet->data, s.packet->data + s.packet->size);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path != "-") {
        writeWholeFile(path, bytes);
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), toolOut()) != bytes.size() ||
        std::fflush(toolOut()) != 0) {
        failure("cannot write standard output");
    }
}

} // namespace

void writeStill(const std::string& path, OutputFormat format, const uint8_t* pixels, int32_t width,
                int32_t height, int channels, const OutputSettings& settings) {
    const std::string what = path == "-" ? std::string("standard output") : path;
    switch (format) {
    case OutputFormat::Png:
        writePng(path, pixels, width, height, channels, settings.pngLevel);
        return;
    case OutputFormat::Webp: {
        WebpSettings w;
        w.lossless = settings.lossless;
        w.quality = settings.quality >= 0 ? settings.quality : kDefaultWebpQuality;
        writeBytes(path, encodeWebpStill(pixels, width, height, channels, w, what));
        return;
    }
    case OutputFormat::Jpeg:
    case OutputFormat::Ppm:
    case OutputFormat::Pam:
    case OutputFormat::Tiff:
        writeBytes(path, encodeWithFfmpeg(
                             format, pixels, width, height, channels,
                             settings.quality >= 0 ? settings.quality : kDefaultJpegQuality, what));
        return;
    case OutputFormat::Gif:
    case OutputFormat::Apng:
        break;
    }
    failure("internal: " + what + " is not a still format");
}

} // namespace tool
