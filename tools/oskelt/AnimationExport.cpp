#include "oskelt/AnimationExport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "oskelt/PaletteQuantizer.h"
#include "oskelt/AvError.h"
#include "oskelt/ToolError.h"
#include "oskelt/WebpTiming.h"

namespace tool {

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) {
        return false;
    }
    for (size_t i = 0; i < suffix.size(); ++i) {
        const char c = s[s.size() - suffix.size() + i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != suffix[i]) {
            return false;
        }
    }
    return true;
}

struct MuxerChoice {
    const char* muxer;
    const char* encoder;
    AVRational timeBase; // timestamps the encoder is fed in
};

MuxerChoice muxerFor(AnimationKind kind) {
    switch (kind) {
    case AnimationKind::Gif:
        // GIF delays are counted in hundredths of a second.
        return MuxerChoice{"gif", "gif", AVRational{1, 100}};
    case AnimationKind::Apng:
        return MuxerChoice{"apng", "apng", AVRational{1, 1000000}};
    case AnimationKind::Webp:
        return MuxerChoice{"webp", "libwebp_anim", AVRational{1, 1000}};
    }
    return MuxerChoice{"", "", AVRational{1, 1000}};
}

// The encoder's input layout: RGBA or RGB24 when it takes them, else the
// first layout it lists with (or, for opaque images, without) alpha.
AVPixelFormat choosePixelFormat(const AVCodec* codec, AnimationKind kind, bool hasAlpha) {
    if (kind == AnimationKind::Gif) {
        return AV_PIX_FMT_PAL8;
    }
    const AVPixelFormat preferred = hasAlpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    if (codec->pix_fmts == nullptr) {
        return preferred;
    }
    AVPixelFormat fallback = AV_PIX_FMT_NONE;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == preferred) {
            return preferred;
        }
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        const bool alpha = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        if (fallback == AV_PIX_FMT_NONE && alpha == hasAlpha && sws_isSupportedOutput(*f)) {
            fallback = *f;
        }
    }
    return fallback != AV_PIX_FMT_NONE ? fallback : codec->pix_fmts[0];
}

} // namespace

bool animationKindOf(const std::string& path, AnimationKind& kind) {
    if (endsWith(path, ".gif")) {
        kind = AnimationKind::Gif;
    } else if (endsWith(path, ".apng")) {
        kind = AnimationKind::Apng;
    } else if (endsWith(path, ".webp")) {
        kind = AnimationKind::Webp;
    } else {
        return false;
    }
    return true;
}

struct AnimationExport::State {
    std::string path;
    AnimationKind kind = AnimationKind::Apng;
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int64_t nextPtsUs = 0;
    int64_t lastDurationUs = 0;
    bool headerWritten = false;
    bool finished = false;

    ~State() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr && !(format->oformat->flags & AVFMT_NOFILE)) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    [[noreturn]] void fail(const std::string& what, int code) const {
        failure("cannot write " + path + ": " + what + ": " + avError(code));
    }

    void drain() {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return;
            }
            if (r < 0) {
                fail("encoding failed", r);
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = av_interleaved_write_frame(format, packet);
            if (w < 0) {
                fail("writing failed", w);
            }
        }
    }
};

AnimationExport::AnimationExport(const std::string& path, AnimationKind kind, int32_t width,
                                 int32_t height, bool hasAlpha)
    : state_(new State) {
    State& s = *state_;
    s.path = path;
    s.kind = kind;
    s.width = width;
    s.height = height;
    s.hasAlpha = hasAlpha;
    const MuxerChoice choice = muxerFor(kind);
    const AVCodec* encoder = avcodec_find_encoder_by_name(choice.encoder);
    if (encoder == nullptr) {
        failure(std::string("this FFmpeg has no ") + choice.encoder + " encoder; cannot write " +
                path);
    }
    int r = avformat_alloc_output_context2(&s.format, nullptr, choice.muxer, path.c_str());
    if (r < 0 || s.format == nullptr) {
        s.fail(std::string("no ") + choice.muxer + " muxer", r);
    }
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) {
        failure("out of memory while writing " + path);
    }
    s.codec->width = width;
    s.codec->height = height;
    s.codec->time_base = choice.timeBase;
    s.codec->pix_fmt = choosePixelFormat(encoder, kind, hasAlpha);
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) {
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (kind == AnimationKind::Webp) {
        // Keep the decoded pixels exactly.
        av_opt_set_int(s.codec->priv_data, "lossless", 1, 0);
    }
    if (kind == AnimationKind::Gif) {
        // Every frame carries its own complete picture, so frames with
        // transparency never show the frame before them through it.
        av_opt_set_int(s.codec->priv_data, "gifflags", 0, 0);
    }
    r = avcodec_open2(s.codec, encoder, nullptr);
    if (r < 0) {
        s.fail("the encoder refused the picture", r);
    }
    r = avcodec_parameters_from_context(s.stream->codecpar, s.codec);
    if (r < 0) {
        s.fail("stream setup failed", r);
    }
    s.stream->time_base = s.codec->time_base;
    // Loop for ever. APNG calls the option "plays"; GIF and WebP "loop".
    av_opt_set_int(s.format->priv_data, kind == AnimationKind::Apng ? "plays" : "loop", 0, 0);
    if (!(s.format->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) {
            s.fail("cannot create the file", r);
        }
    }
    r = avformat_write_header(s.format, nullptr);
    if (r < 0) {
        s.fail("the header could not be written", r);
    }
    s.headerWritten = true;

    s.frame->format = s.codec->pix_fmt;
    s.frame->width = width;
    s.frame->height = height;
    r = av_frame_get_buffer(s.frame, 0);
    if (r < 0) {
        s.fail("out of memory", r);
    }
    if (s.codec->pix_fmt != AV_PIX_FMT_PAL8 && s.codec->pix_fmt != AV_PIX_FMT_RGBA) {
        s.sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, s.codec->pix_fmt,
                               SWS_POINT, nullptr, nullptr, nullptr);
        if (s.sws == nullptr) {
            failure("cannot convert frames for " + path);
        }
    }
}

AnimationExport::~AnimationExport() = default;

void AnimationExport::addFrame(const uint8_t* rgba, int64_t durationUs) {
    State& s = *state_;
    int r = av_frame_make_writable(s.frame);
    if (r < 0) {
        s.fail("out of memory", r);
    }
    const size_t rowBytes = size_t(s.width) * 4;
    if (s.codec->pix_fmt == AV_PIX_FMT_PAL8) {
        const PalettedFrame p = quantizeRgba(rgba, s.width, s.height, s.hasAlpha);
        for (int32_t y = 0; y < s.height; ++y) {
            std::memcpy(s.frame->data[0] + size_t(y) * size_t(s.frame->linesize[0]),
                        p.indices.data() + size_t(y) * size_t(s.width), size_t(s.width));
        }
        std::memcpy(s.frame->data[1], p.palette.data(), AVPALETTE_SIZE);
    } else if (s.sws == nullptr) {
        for (int32_t y = 0; y < s.height; ++y) {
            std::memcpy(s.frame->data[0] + size_t(y) * size_t(s.frame->linesize[0]),
                        rgba + size_t(y) * rowBytes, rowBytes);
        }
    } else {
        const uint8_t* src[4] = {rgba, nullptr, nullptr, nullptr};
        const int srcStride[4] = {int(rowBytes), 0, 0, 0};
        sws_scale(s.sws, src, srcStride, 0, s.height, s.frame->data, s.frame->linesize);
    }
    // Timestamps are rounded, not durations, so the rounding never adds up.
    const AVRational us{1, 1000000};
    s.frame->pts = av_rescale_q(s.nextPtsUs, us, s.codec->time_base);
    s.nextPtsUs += durationUs;
    s.lastDurationUs = durationUs;
    s.frame->pkt_duration = av_rescale_q(s.nextPtsUs, us, s.codec->time_base) - s.frame->pts;
    r = avcodec_send_frame(s.codec, s.frame);
    if (r < 0) {
        s.fail("encoding failed", r);
    }
    s.drain();
}

void AnimationExport::finish() {
    State& s = *state_;
    if (s.finished) {
        return;
    }
    s.finished = true;
    int r = avcodec_send_frame(s.codec, nullptr);
    if (r < 0) {
        s.fail("encoding failed", r);
    }
    s.drain();
    // The muxers time each frame by the next one's timestamp; the last frame
    // has none, so its delay is given explicitly.
    if (s.kind == AnimationKind::Gif) {
        av_opt_set_int(s.format->priv_data, "final_delay", (s.lastDurationUs + 5000) / 10000, 0);
    } else if (s.kind == AnimationKind::Apng) {
        AVRational delay{0, 1};
        av_reduce(&delay.num, &delay.den, s.lastDurationUs, 1000000, 65535);
        av_opt_set_q(s.format->priv_data, "final_delay", delay, 0);
    }
    r = av_write_trailer(s.format);
    if (r < 0) {
        s.fail("the trailer could not be written", r);
    }
    if (s.format->pb != nullptr && s.format->pb->error < 0) {
        s.fail("writing failed", s.format->pb->error);
    }
    if (!(s.format->oformat->flags & AVFMT_NOFILE)) {
        r = avio_closep(&s.format->pb);
        if (r < 0) {
            s.fail("closing failed", r);
        }
    }
    if (s.kind == AnimationKind::Webp &&
        !setLastWebpFrameDuration(s.path, (s.lastDurationUs + 500) / 1000)) {
        failure("cannot set the last frame's duration in " + s.path);
    }
}

} // namespace tool
