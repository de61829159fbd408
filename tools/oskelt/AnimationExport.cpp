#include "oskelt/AnimationExport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include <cstdio>
#include <cstring>
#include <vector>

#include "oskelt/AvError.h"
#include "oskelt/FileIo.h"
#include "oskelt/OutputFile.h"
#include "oskelt/GifPalette.h"
#include "oskelt/PngMetadataChunks.h"
#include "oskelt/ToolError.h"
#include "oskelt/WebpOutput.h"

namespace tool {

namespace {

// GIF counts delays in hundredths of a second, and players show delays of
// 0 and 1 as about 10: no frame may last less than 2.
constexpr int64_t kGifStepUs = 10000;
constexpr int64_t kGifShortestSteps = 2;

int64_t roundedDiv(int64_t value, int64_t step) {
    return (value + step / 2) / step;
}

// GIF and APNG through libavformat, into the output's temporary file.
class MuxedAnimation {
public:
    MuxedAnimation(const std::string& file, const std::string& what, OutputFormat format,
                   int32_t width, int32_t height, bool hasAlpha, int plays)
        : what_(what), format_(format), width_(width), height_(height), hasAlpha_(hasAlpha) {
        const bool gif = format == OutputFormat::Gif;
        const char* name = gif ? "gif" : "apng";
        const AVCodec* encoder = avcodec_find_encoder_by_name(name);
        if (encoder == nullptr) {
            failure(std::string("this FFmpeg has no ") + name + " encoder; cannot write " + what);
        }
        int r = avformat_alloc_output_context2(&mux_, nullptr, name, file.c_str());
        if (r < 0 || mux_ == nullptr) {
            fail(std::string("no ") + name + " muxer", r);
        }
        stream_ = avformat_new_stream(mux_, nullptr);
        codec_ = avcodec_alloc_context3(encoder);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (stream_ == nullptr || codec_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
            failure("out of memory while writing " + what);
        }
        codec_->width = width;
        codec_->height = height;
        // GIF timestamps are its hundredths; APNG keeps microseconds.
        codec_->time_base = gif ? AVRational{1, 100} : AVRational{1, 1000000};
        codec_->pix_fmt = gif ? AV_PIX_FMT_PAL8 : (hasAlpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
        if (gif) {
            // Every frame carries its own complete picture, so frames with
            // transparency never show the frame before them through it.
            av_opt_set_int(codec_->priv_data, "gifflags", 0, 0);
        }
        r = avcodec_open2(codec_, encoder, nullptr);
        if (r < 0) {
            fail("the encoder refused the picture", r);
        }
        r = avcodec_parameters_from_context(stream_->codecpar, codec_);
        if (r < 0) {
            fail("stream setup failed", r);
        }
        stream_->time_base = codec_->time_base;
        // APNG counts plays (0 for ever); GIF counts repeats after the first
        // play (0 for ever, -1 for none).
        if (gif) {
            av_opt_set_int(mux_->priv_data, "loop",
                           plays == 0   ? 0
                           : plays == 1 ? -1
                                        : plays - 1,
                           0);
        } else {
            av_opt_set_int(mux_->priv_data, "plays", plays, 0);
        }
        // "file:" so that a name with a colon is never taken for a protocol.
        r = avio_open(&mux_->pb, ("file:" + file).c_str(), AVIO_FLAG_WRITE);
        if (r < 0) {
            fail("cannot create the file", r);
        }
        r = avformat_write_header(mux_, nullptr);
        if (r < 0) {
            fail("the header could not be written", r);
        }
        headerWritten_ = true;
        if (gif) {
            palette_.reset(new GifPalette(width, height, hasAlpha, what));
            paletted_ = av_frame_alloc();
            if (paletted_ == nullptr) {
                failure("out of memory while writing " + what);
            }
            return;
        }
        frame_->format = codec_->pix_fmt;
        frame_->width = width;
        frame_->height = height;
        r = av_frame_get_buffer(frame_, 0);
        if (r < 0) {
            fail("out of memory", r);
        }
    }

    ~MuxedAnimation() {
        // The GIF muxer holds a packet back until the next one or the
        // trailer, and frees it nowhere else: end an abandoned file too
        // (its temporary file is removed anyway).
        if (headerWritten_ && !trailerWritten_) {
            av_write_trailer(mux_);
        }
        av_packet_free(&packet_);
        av_frame_free(&paletted_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (mux_ != nullptr) {
            avio_closep(&mux_->pb);
            avformat_free_context(mux_);
        }
    }

    // APNG: the encoder writes the ICC profile (iCCP) from the first
    // frame's side data into the header it hands the muxer with the first
    // packet; EXIF and XMP join that header here. GIF holds none of them.
    void setMetadata(const ImageMetadata& metadata) {
        if (format_ == OutputFormat::Apng) {
            icc_ = metadata.icc;
            headerChunks_ = pngExifAndXmpChunks(metadata);
        }
    }

    // One frame starting at `pts` in the encoder's time base.
    void add(const uint8_t* rgba, int64_t pts) {
        if (format_ == OutputFormat::Gif) {
            palette_->push(rgba, pts);
            encodePaletted();
            return;
        }
        int r = av_frame_make_writable(frame_);
        if (r < 0) {
            fail("out of memory", r);
        }
        const size_t rowBytes = size_t(width_) * 4;
        {
            const int channels = hasAlpha_ ? 4 : 3;
            for (int32_t y = 0; y < height_; ++y) {
                uint8_t* d = frame_->data[0] + size_t(y) * size_t(frame_->linesize[0]);
                const uint8_t* s = rgba + size_t(y) * rowBytes;
                if (channels == 4) {
                    std::memcpy(d, s, rowBytes);
                } else {
                    for (int32_t x = 0; x < width_; ++x) {
                        std::memcpy(d + 3 * x, s + 4 * x, 3);
                    }
                }
            }
        }
        frame_->pts = pts;
        if (!icc_.empty()) {
            AVFrameSideData* side =
                av_frame_new_side_data(frame_, AV_FRAME_DATA_ICC_PROFILE, icc_.size());
            if (side == nullptr) {
                failure("out of memory while writing " + what_);
            }
            std::memcpy(side->data, icc_.data(), icc_.size());
            icc_.clear();
        }
        r = avcodec_send_frame(codec_, frame_);
        av_frame_remove_side_data(frame_, AV_FRAME_DATA_ICC_PROFILE);
        if (r < 0) {
            fail("encoding failed", r);
        }
        drain();
    }

    // Ends the file; the last frame lasts `lastDuration` in the time base.
    void finish(int64_t lastDuration) {
        if (palette_) {
            palette_->end();
            encodePaletted();
        }
        int r = avcodec_send_frame(codec_, nullptr);
        if (r < 0) {
            fail("encoding failed", r);
        }
        drain();
        // The muxers time each frame by the next one's timestamp; the last
        // frame has none, so its delay is given explicitly.
        if (format_ == OutputFormat::Gif) {
            av_opt_set_int(mux_->priv_data, "final_delay", lastDuration, 0);
        } else {
            AVRational delay{0, 1};
            av_reduce(&delay.num, &delay.den, lastDuration, 1000000, 65535);
            av_opt_set_q(mux_->priv_data, "final_delay", delay, 0);
        }
        r = av_write_trailer(mux_);
        trailerWritten_ = true;
        if (r < 0) {
            fail("the trailer could not be written", r);
        }
        if (mux_->pb->error < 0) {
            fail("writing failed", mux_->pb->error);
        }
        r = avio_closep(&mux_->pb);
        if (r < 0) {
            fail("closing failed", r);
        }
    }

private:
    [[noreturn]] void fail(const std::string& step, int code) const {
        failure("cannot write " + what_ + ": " + step + ": " + avError(code));
    }

    // Codes the paletted pictures the filters have ready.
    void encodePaletted() {
        while (palette_->pull(paletted_)) {
            const int r = avcodec_send_frame(codec_, paletted_);
            av_frame_unref(paletted_);
            if (r < 0) {
                fail("encoding failed", r);
            }
            drain();
        }
    }

    void drain() {
        for (;;) {
            const int r = avcodec_receive_packet(codec_, packet_);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return;
            }
            if (r < 0) {
                fail("encoding failed", r);
            }
            if (!headerChunks_.empty()) {
                extendHeader();
            }
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            const int w = av_interleaved_write_frame(mux_, packet_);
            if (w < 0) {
                fail("writing failed", w);
            }
        }
    }

    // Appends the metadata chunks to the PNG header (signature excluded:
    // IHDR, iCCP, ...) that the APNG encoder sends along with its first
    // packet and the muxer writes ahead of acTL and the first frame.
    void extendHeader() {
        size_t size = 0;
        const uint8_t* header = av_packet_get_side_data(packet_, AV_PKT_DATA_NEW_EXTRADATA, &size);
        if (header == nullptr) {
            return;
        }
        std::vector<uint8_t> extended(header, header + size);
        extended.insert(extended.end(), headerChunks_.begin(), headerChunks_.end());
        // Replaces (and frees) the encoder's header.
        uint8_t* replaced =
            av_packet_new_side_data(packet_, AV_PKT_DATA_NEW_EXTRADATA, extended.size());
        if (replaced == nullptr) {
            failure("out of memory while writing " + what_);
        }
        std::memcpy(replaced, extended.data(), extended.size());
        headerChunks_.clear();
    }

    std::string what_;
    OutputFormat format_;
    int32_t width_;
    int32_t height_;
    bool hasAlpha_;
    AVFormatContext* mux_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<GifPalette> palette_;
    AVFrame* paletted_ = nullptr;
    std::vector<uint8_t> icc_;          // for the first frame
    std::vector<uint8_t> headerChunks_; // for the first packet
    bool headerWritten_ = false;
    bool trailerWritten_ = false;
};

} // namespace

struct AnimationExport::State {
    std::string path;
    OutputFormat format = OutputFormat::Apng;
    int32_t width = 0;
    int32_t height = 0;
    OutputFile output;
    std::unique_ptr<MuxedAnimation> muxed;
    std::unique_ptr<WebpAnimation> webp;
    int64_t framesIn = 0;
    int64_t framesWritten = 0;
    int64_t nextStartUs = 0;
    int64_t lastStartUs = 0;
    // GIF: the frame that waits for the next one's start, which decides
    // whether it lasts long enough to be shown.
    std::vector<uint8_t> pending;
    int64_t pendingStart = -1; // in hundredths
    int64_t lastWrittenStart = -1;
    bool finished = false;
    ImageMetadata metadata;

    explicit State(const std::string& p) : path(p), output(p) {}

    void writeGifPending() {
        muxed->add(pending.data(), pendingStart);
        lastWrittenStart = pendingStart;
        ++framesWritten;
    }
};

AnimationExport::AnimationExport(const std::string& path, OutputFormat format, int32_t width,
                                 int32_t height, bool hasAlpha, const OutputSettings& settings)
    : state_(new State(path)) {
    State& s = *state_;
    s.format = format;
    s.width = width;
    s.height = height;
    if (format == OutputFormat::Webp) {
        WebpSettings w;
        w.lossless = settings.lossless;
        w.quality = settings.quality >= 0 ? settings.quality : kDefaultWebpQuality;
        w.plays = settings.plays;
        s.webp.reset(new WebpAnimation(width, height, w, path));
    } else if (format == OutputFormat::Gif || format == OutputFormat::Apng) {
        s.muxed.reset(new MuxedAnimation(s.output.temporaryPath(), path, format, width, height,
                                         hasAlpha, settings.plays));
    } else {
        failure("internal: " + path + " is not an animation format");
    }
}

AnimationExport::~AnimationExport() = default;

void AnimationExport::setMetadata(const ImageMetadata& metadata) {
    state_->metadata = metadata;
    if (state_->muxed) {
        state_->muxed->setMetadata(metadata);
    }
}

void AnimationExport::addFrame(const uint8_t* rgba, int64_t durationUs) {
    State& s = *state_;
    const int64_t startUs = s.nextStartUs;
    s.lastStartUs = startUs;
    s.nextStartUs += durationUs;
    ++s.framesIn;
    // Start times are rounded, never durations, so the rounding never adds up.
    if (s.format == OutputFormat::Webp) {
        s.webp->add(rgba, roundedDiv(startUs, 1000));
        ++s.framesWritten;
    } else if (s.format == OutputFormat::Apng) {
        s.muxed->add(rgba, startUs);
        ++s.framesWritten;
    } else {
        // A frame that starts less than the shortest delay after the one
        // before it is left out; the one before it is shown for its time.
        const int64_t start = roundedDiv(startUs, kGifStepUs);
        if (s.pendingStart >= 0 && start - s.pendingStart < kGifShortestSteps) {
            return;
        }
        if (s.pendingStart >= 0) {
            s.writeGifPending();
        }
        s.pending.assign(rgba, rgba + size_t(s.width) * size_t(s.height) * 4);
        s.pendingStart = start;
    }
}

AnimationSummary AnimationExport::finish() {
    State& s = *state_;
    if (s.finished) {
        failure("internal: " + s.path + " finished twice");
    }
    s.finished = true;
    AnimationSummary summary;
    summary.framesIn = s.framesIn;
    if (s.framesIn == 0) {
        failure("cannot write " + s.path + ": no frames");
    }
    if (s.format == OutputFormat::Webp) {
        writeWholeFile(s.path, withWebpMetadata(s.webp->finish(roundedDiv(s.nextStartUs, 1000)),
                                                s.metadata, s.path));
        summary.framesWritten = s.framesWritten;
        summary.durationUs = s.nextStartUs;
        return summary;
    }
    if (s.format == OutputFormat::Apng) {
        s.muxed->finish(s.nextStartUs - s.lastStartUs);
        summary.framesWritten = s.framesWritten;
        summary.durationUs = s.nextStartUs;
    } else {
        // The last frame too must last the shortest delay; if it would not,
        // the frame before it is shown to the end instead.
        const int64_t end = roundedDiv(s.nextStartUs, kGifStepUs);
        if (s.lastWrittenStart < 0 || end - s.pendingStart >= kGifShortestSteps) {
            s.writeGifPending();
        }
        const int64_t last = s.lastWrittenStart;
        s.muxed->finish(end > last ? end - last : 0);
        summary.framesWritten = s.framesWritten;
        summary.durationUs = (end > last ? end : last) * kGifStepUs;
    }
    s.output.commit();
    return summary;
}

} // namespace tool
