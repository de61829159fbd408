/*
 * Decodes an image or video file with FFmpeg and hands out its frames one by one as packed RGBA
 * with display times in microseconds. The constructor opens the container and its best video
 * stream; each next() then pulls one frame from the decoder, which is fed a packet whenever it
 * runs dry, and converts, turns and times it. Size, alpha and orientation are taken from the first
 * frame, so the getters for them mean something only after next() has returned true once.
 * Everything sits in one State whose frame, packet and scaler are reused from call to call, so
 * calls must not overlap.
 */
#include "oskelt/SourceReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "oskelt/AvError.h"
#include "oskelt/Orientation.h"
#include "oskelt/ToolError.h"

namespace tool {

namespace {

// Tells whether the pixel layout has room for alpha, not whether a pixel is transparent. A format
// without a descriptor counts as opaque.
bool formatHasAlpha(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// Matrix and range of a YUV or grey source; RGB out is full range. RGB and
// palette sources need nothing.
void setColourDetails(SwsContext* sws, const AVFrame* f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (d == nullptr || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0) {
        return;
    }
    // The setter below replaces every setting at once, so the current ones are read first and
    // brightness, contrast and saturation are passed back unchanged.
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(sws, &invTable, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation) < 0) {
        return;
    }
    // One component is grey, two are grey with alpha; YUV has at least three.
    const bool grey = d->nb_components <= 2;
    // Grey pictures (grey PNGs) are full range unless they say otherwise;
    // YUV is limited range unless its layout (yuvj) or the frame says full.
    const int fullRange = grey ? f->color_range != AVCOL_RANGE_MPEG
                               : srcRange != 0 || f->color_range == AVCOL_RANGE_JPEG;
    // For the matrices both lists name, libswscale uses the numbers of AVCOL_SPC_, so BT.709
    // passes through as 1. An unspecified space gets the default, the BT.601 coefficients.
    const int space = f->colorspace == AVCOL_SPC_UNSPECIFIED || f->colorspace == AVCOL_SPC_RGB
                          ? SWS_CS_DEFAULT
                          : int(f->colorspace);
    sws_setColorspaceDetails(sws, sws_getCoefficients(space), fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, brightness, contrast,
                             saturation);
}

} // namespace

struct SourceReader::State {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1000000};
    // Sides of the first frame before any turn; both stay 0 until it is decoded.
    int32_t width = 0; // as decoded
    int32_t height = 0;
    bool autorotate = true;
    Orientation orientation;
    // Holds the converted pixels only when they still have to be turned; kept here so its memory
    // is reused.
    std::vector<uint8_t> unturned;
    bool hasAlpha = false;
    bool sawFirst = false;
    bool inputEnded = false;
    bool decoderDrained = false;
    int64_t firstPts = AV_NOPTS_VALUE;
    // Below any valid time, so a first frame at 0 passes the order check in next().
    int64_t lastPtsUs = -1;
    int64_t lastDurationUs = 0;

    // Any of these pointers may still be null here, and each of the calls accepts that.
    ~State() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Only a negative code is an FFmpeg error and gets its text added; pass 0 when the message
    // says it all.
    [[noreturn]] void fail(const std::string& what, int code) const {
        failure("cannot read " + path + ": " + what + (code < 0 ? ": " + avError(code) : ""));
    }

    // Decodes until a frame is ready; false at the end of the stream.
    bool receive() {
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                return true;
            }
            if (r == AVERROR_EOF) {
                // Keeps next() from asking the decoder again after the end.
                decoderDrained = true;
                return false;
            }
            if (r != AVERROR(EAGAIN)) {
                fail("decoding failed", r);
            }
            if (inputEnded) {
                // Nothing more to send; an EAGAIN after the flush means empty.
                return false;
            }
            // The decoder wants input. One packet may yield no frame, or several, so output is
            // asked for again after each.
            feed();
        }
    }

    // Sends the decoder one packet of the chosen stream, or the end-of-input mark. receive() calls
    // it only when the decoder has no frame to give, which is when it takes input.
    void feed() {
        for (;;) {
            const int r = av_read_frame(format, packet);
            if (r == AVERROR_EOF) {
                inputEnded = true;
                // A null packet starts the flush: frames the decoder held back for reordering now
                // come out, followed by AVERROR_EOF.
                avcodec_send_packet(codec, nullptr);
                return;
            }
            if (r < 0) {
                fail("reading failed", r);
            }
            if (packet->stream_index != streamIndex) {
                // The packet is reused, so its data is released before the next read, here and
                // after sending.
                av_packet_unref(packet);
                continue;
            }
            const int s = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (s < 0 && s != AVERROR(EAGAIN)) {
                fail("decoding failed", s);
            }
            return;
        }
    }
};

SourceReader::SourceReader(const std::string& path, bool autorotate) : state_(new State) {
    State& s = *state_;
    s.path = path;
    s.autorotate = autorotate;
    int r = avformat_open_input(&s.format, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        failure("cannot open " + path + " as an image or video: " + avError(r));
    }
    r = avformat_find_stream_info(s.format, nullptr);
    if (r < 0) {
        s.fail("no stream information", r);
    }
    const AVCodec* decoder = nullptr;
    s.streamIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.streamIndex < 0 || decoder == nullptr) {
        // With a stream but no decoder there is no error code, so 0 leaves the message without
        // one.
        s.fail("it holds no picture that FFmpeg can decode", s.streamIndex < 0 ? s.streamIndex : 0);
    }
    AVStream* stream = s.format->streams[s.streamIndex];
    s.timeBase = stream->time_base;
    s.codec = avcodec_alloc_context3(decoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) {
        failure("out of memory while reading " + path);
    }
    r = avcodec_parameters_to_context(s.codec, stream->codecpar);
    if (r < 0) {
        s.fail("unusable stream parameters", r);
    }
    // Must be set before avcodec_open2, which sets up the threading.
    s.codec->thread_count = 1;
    r = avcodec_open2(s.codec, decoder, nullptr);
    if (r < 0) {
        s.fail("the decoder could not be opened", r);
    }
}

SourceReader::~SourceReader() = default;

// The size after turning: a 4000x3000 frame with a quarter turn reports 3000 here and 4000 as its
// height.
int32_t SourceReader::width() const {
    return state_->orientation.swapsSides() ? state_->height : state_->width;
}

int32_t SourceReader::height() const {
    return state_->orientation.swapsSides() ? state_->width : state_->height;
}

bool SourceReader::hasAlpha() const {
    return state_->hasAlpha;
}

// The container's own count, read without decoding; 0 when it states none.
int64_t SourceReader::announcedFrames() const {
    const AVStream* stream = state_->format->streams[state_->streamIndex];
    return stream->nb_frames > 0 ? stream->nb_frames : 0;
}

bool SourceReader::turned() const {
    return !state_->orientation.identity();
}

// Returns false at the end and then leaves `out` untouched; errors go through fail().
bool SourceReader::next(SourceFrame& out) {
    State& s = *state_;
    if (s.decoderDrained || !s.receive()) {
        return false;
    }
    AVFrame* f = s.frame;
    if (f->width <= 0 || f->height <= 0) {
        s.fail("a frame has no pixels", 0);
    }
    if (!s.sawFirst) {
        s.sawFirst = true;
        // These sides hold for the whole stream: a later frame of another size is scaled to them.
        s.width = f->width;
        s.height = f->height;
        s.hasAlpha = formatHasAlpha(f->format);
        // A still's orientation comes with its frame (FFmpeg turns EXIF
        // into a display matrix); a clip's with its stream.
        const AVFrameSideData* frameMatrix = av_frame_get_side_data(f, AV_FRAME_DATA_DISPLAYMATRIX);
        const uint8_t* streamMatrix = av_stream_get_side_data(s.format->streams[s.streamIndex],
                                                              AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        // A display matrix is nine 32-bit values, 36 bytes. The frame's own wins over the stream's
        // unless it is shorter than that.
        const uint8_t* matrix =
            frameMatrix != nullptr && frameMatrix->size >= 36 ? frameMatrix->data : streamMatrix;
        if (s.autorotate && matrix != nullptr) {
            int32_t m[9];
            std::memcpy(m, matrix, sizeof m);
            s.orientation = orientationOf(m);
        }
    }
    // Not SWS_ACCURATE_RND: without it libswscale converts 4:2:0 sources
    // with every chroma sample repeated over its 2x2 pixels, so the 2x2
    // averages taken for coding give back the source's own chroma instead
    // of blurring colour edges a second time.
    s.sws = sws_getCachedContext(s.sws, f->width, f->height, AVPixelFormat(f->format), s.width,
                                 s.height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (s.sws == nullptr) {
        s.fail(std::string("cannot convert pixels of layout ") +
                   (av_get_pix_fmt_name(AVPixelFormat(f->format)) != nullptr
                        ? av_get_pix_fmt_name(AVPixelFormat(f->format))
                        : "unknown"),
               0);
    }
    setColourDetails(s.sws, f);
    const bool turn = !s.orientation.identity();
    // Without a turn the pixels go straight into the caller's buffer, which saves a copy.
    std::vector<uint8_t>& converted = turn ? s.unturned : out.rgba;
    converted.assign(size_t(s.width) * size_t(s.height) * 4, 255);
    uint8_t* dst[4] = {converted.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(s.width) * 4, 0, 0, 0};
    sws_scale(s.sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    if (turn) {
        applyOrientation(s.orientation, s.unturned, s.width, s.height, out.rgba);
    }

    // Display times: from the frame's timestamp when there is one, else
    // right after the previous frame.
    const AVRational us{1, 1000000};
    int64_t pts = f->best_effort_timestamp;
    int64_t ptsUs = 0;
    if (pts != AV_NOPTS_VALUE) {
        if (s.firstPts == AV_NOPTS_VALUE) {
            s.firstPts = pts;
        }
        // Times count from the first timestamp seen: in a 1/25 s time base, 13 after a first 10
        // gives 3/25 s, or 120000.
        ptsUs = av_rescale_q(pts - s.firstPts, s.timeBase, us);
    } else {
        ptsUs = s.lastPtsUs < 0 ? 0 : s.lastPtsUs + s.lastDurationUs;
    }
    // Times never run backwards. If the last frame was at 40000 for 40000 and this one also claims
    // 40000, it moves to 80000; if the last duration is unknown, it shares the last frame's time.
    if (ptsUs <= s.lastPtsUs) {
        ptsUs = s.lastPtsUs + (s.lastDurationUs > 0 ? s.lastDurationUs : 0);
    }
    out.ptsUs = ptsUs;
    // 0 stands for an unknown duration.
    out.durationUs = f->pkt_duration > 0 ? av_rescale_q(f->pkt_duration, s.timeBase, us) : 0;
    s.lastPtsUs = ptsUs;
    s.lastDurationUs = out.durationUs;
    // Gives the decoder's buffers back now; nothing may read `f` after this.
    av_frame_unref(f);
    return true;
}

} // namespace tool
