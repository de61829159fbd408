/*
 * Makes synthetic pictures, writes them as PNG, APNG, JPEG or MOV, and reads pictures and timing
 * back from these and other formats through libpng, libwebp and FFmpeg's libraries. A Picture
 * travels between the functions as packed rows of 3 or 4 bytes per pixel. The APNG and MOV writers
 * share encodeAndMux, and the readers for arbitrary formats share decodeFrames and toRgba. Frame
 * timing comes from packet timestamps or from the container's own bytes, and psnr and psnrRgb
 * measure how far two pictures differ.
 */
#include "tools/TestImages.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <png.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Grows the result chunk by chunk until fread returns 0, so the size isn't needed beforehand. An
// empty file gives an empty vector.
std::vector<uint8_t> fileBytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return bytes;
}

} // namespace

// The result depends only on the arguments, so a test can build the same picture again to compare
// with. Each frame advances the phase by 0.7 radians, which shifts all three waves and the alpha
// disc.
Picture syntheticPicture(int width, int height, bool withAlpha, int frame) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = withAlpha ? 4 : 3;
    p.pixels.resize(size_t(width) * size_t(height) * size_t(p.channels));
    // Waves measured in pixels, so that every size is equally smooth.
    const double phase = 0.7 * frame;
    // The disc swings sideways by up to a fifth of the width. At width 200, frame 0 centres it at
    // 100 and frame 1 at about 125.8.
    const double cx = width / 2.0 + 0.2 * width * std::sin(phase);
    const double cy = height / 2.0;
    // The shorter side sets the size: a 200x100 picture gets a radius of 0.35 * 100 + 4 = 39.
    const double radius = 0.35 * std::min(width, height) + 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p.pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(p.channels)];
            // The amplitudes keep red within 38 to 218 and the other two within 48 to 208, so no
            // colour value clips.
            px[0] = uint8_t(std::lround(128 + 90 * std::sin(x / 17.0 + phase)));
            px[1] = uint8_t(std::lround(128 + 80 * std::sin(y / 13.0 - phase)));
            px[2] = uint8_t(std::lround(128 + 80 * std::cos((x + y) / 23.0 - phase)));
            if (withAlpha) {
                // A disc with a soft edge ten pixels wide, moving with the frame.
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // On the radius itself the term is 0.5 and alpha is 128. Five pixels further in it
                // reaches 255, five pixels further out 0, and the clamp holds it there.
                px[3] = uint8_t(std::lround(255 * std::clamp((radius - d) / 10.0 + 0.5, 0.0, 1.0)));
            }
        }
    }
    return p;
}

// Stores 8-bit RGB or RGBA according to the channel count, without interlacing. An existing file
// of that name is replaced.
void writePngFile(const std::string& path, const Picture& picture) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
    // libpng reports errors by jumping back to this point, where setjmp then returns nonzero. The
    // rows vector is built before it, so the jump doesn't skip its construction or destruction.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("libpng failed writing " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    for (int y = 0; y < picture.height; ++y) {
        // libpng takes the row pointers as non-const, although writing with the identity transform
        // only reads them. They point into the picture, so no pixels are copied.
        rows[size_t(y)] = const_cast<png_bytep>(picture.at(0, y));
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

namespace {

// A read position in a byte vector that it only borrows; offset is the next unread byte.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t offset;
};

// libpng expects exactly count bytes from each call. png_error doesn't return, so the copy below
// runs only when enough bytes are left.
void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    MemoryReader* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->offset + count > r->bytes->size()) {
        png_error(png, "PNG data ends early");
    }
    std::memcpy(out, r->bytes->data() + r->offset, count);
    r->offset += count;
}

} // namespace

Picture readPngBytes(const std::vector<uint8_t>& bytes) {
    // The size test must come first, because the signature check reads eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        throw std::runtime_error("not PNG data");
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng keeps a pointer to this reader, so it must live until the read struct is destroyed.
    // Like the picture, it is created before setjmp so that an error jump doesn't cross its
    // initialisation.
    MemoryReader reader{&bytes, 0};
    Picture p;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng refused the PNG data");
    }
    png_set_read_fn(png, &reader, readFromMemory);
    // The identity transform leaves the samples as stored. The test below therefore sees the
    // file's own format, and palette, grey or 16-bit images are refused instead of being converted
    // silently.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (depth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA)) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("PNG is not 8-bit RGB or RGBA");
    }
    p.width = int(png_get_image_width(png, info));
    p.height = int(png_get_image_height(png, info));
    p.channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    png_bytepp rows = png_get_rows(png, info);
    const size_t stride = size_t(p.width) * size_t(p.channels);
    p.pixels.resize(stride * size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        // The rows belong to the libpng structs, so they are copied out before those are
        // destroyed.
        std::memcpy(&p.pixels[size_t(y) * stride], rows[y], stride);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return p;
}

Picture readPngFile(const std::string& path) {
    return readPngBytes(fileBytes(path));
}

namespace {

// Rounds to the nearest value instead of truncating: 254.6 becomes 255. Clamping first keeps the
// result within a byte, so -3 becomes 0.
uint8_t clampToByte(double v) {
    return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

} // namespace

// Converts to 4:2:0 by hand and not through libswscale, so the matrix and the chroma averaging are
// exactly those written here.
void writeJpegFile(const std::string& path, const Picture& rgb) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = rgb.width;
    enc->height = rgb.height;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    enc->color_range = AVCOL_RANGE_JPEG;
    enc->time_base = AVRational{1, 25};
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag the encoder works at a fixed quantiser instead of a target bitrate. The
    // factor converts scale 1, a very fine setting, to the lambda units of this field.
    enc->global_quality = FF_QP2LAMBDA * 1;
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        throw std::runtime_error("mjpeg encoder refused");
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = rgb.width;
    frame->height = rgb.height;
    av_frame_get_buffer(frame, 0);
    // Full-range BT.601 (JFIF): Y = 0.299 R + 0.587 G + 0.114 B,
    // Cb = 128 - 0.168736 R - 0.331264 G + 0.5 B, Cr = 128 + 0.5 R - 0.418688 G - 0.081312 B.
    for (int y = 0; y < rgb.height; ++y) {
        for (int x = 0; x < rgb.width; ++x) {
            const uint8_t* p = rgb.at(x, y);
            frame->data[0][y * frame->linesize[0] + x] =
                clampToByte(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    // The chroma size rounds up so that an odd last row or column still gets a sample: a width of
    // 5 gives 3 columns, the last covering one luma column.
    for (int cy = 0; cy < (rgb.height + 1) / 2; ++cy) {
        for (int cx = 0; cx < (rgb.width + 1) / 2; ++cx) {
            double cb = 0;
            double cr = 0;
            int n = 0;
            for (int dy = 0; dy < 2 && 2 * cy + dy < rgb.height; ++dy) {
                for (int dx = 0; dx < 2 && 2 * cx + dx < rgb.width; ++dx) {
                    const uint8_t* p = rgb.at(2 * cx + dx, 2 * cy + dy);
                    cb += 128 - 0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2];
                    cr += 128 + 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2];
                    ++n;
                }
            }
            // n is 4 inside the picture but 2 or 1 at an odd edge. Dividing by it keeps those
            // samples true averages.
            frame->data[1][cy * frame->linesize[1] + cx] = clampToByte(cb / n);
            frame->data[2][cy * frame->linesize[2] + cx] = clampToByte(cr / n);
        }
    }
    AVPacket* pkt = av_packet_alloc();
    // MJPEG codes each picture by itself, so the packet is ready straight after the frame and no
    // flush is needed.
    if (avcodec_send_frame(enc, frame) < 0 || avcodec_receive_packet(enc, pkt) < 0) {
        throw std::runtime_error("mjpeg encoding failed");
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(pkt->data, 1, size_t(pkt->size), f) != size_t(pkt->size)) {
        throw std::runtime_error("cannot write " + path);
    }
    std::fclose(f);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
}

// Undoes the full-range BT.601 conversion of writeJpegFile, apart from the losses of chroma
// averaging and quantisation.
Picture readJpegAsRgb(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Other samplings are refused because the loops below halve both chroma coordinates.
    if (av_read_frame(fmt, pkt) < 0 || avcodec_send_packet(dec, pkt) < 0 ||
        avcodec_receive_frame(dec, frame) < 0 || frame->format != AV_PIX_FMT_YUVJ420P) {
        throw std::runtime_error("cannot decode " + path + " as 4:2:0 JPEG");
    }
    Picture p;
    p.width = frame->width;
    p.height = frame->height;
    p.channels = 3;
    p.pixels.resize(size_t(p.width) * size_t(p.height) * 3);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double yy = frame->data[0][y * frame->linesize[0] + x];
            // Each chroma sample is repeated over its 2x2 block without interpolation: columns 4
            // and 5 both read chroma column 2. Subtracting 128 centres the value, so a neutral
            // sample adds no colour.
            const double cb = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128.0;
            const double cr = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128.0;
            uint8_t* d = &p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            d[0] = clampToByte(yy + 1.402 * cr);
            d[1] = clampToByte(yy - 0.344136 * cb - 0.714136 * cr);
            d[2] = clampToByte(yy + 1.772 * cb);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return p;
}

namespace {

// Codes `frames` with `codecId` into `muxer`, frame i shown for
// durations[i] of `timeBase`; `beforeHeader` may set muxer options and
// stream side data.
void encodeAndMux(const char* muxer, AVCodecID codecId, const std::string& path,
                  const std::vector<Picture>& frames, const std::vector<int>& durations,
                  AVRational timeBase,
                  const std::function<void(AVFormatContext*, AVStream*)>& beforeHeader) {
    // at() throws on an empty list. The first picture sets size, pixel format and row stride for
    // the whole file, so all the others must match it.
    const Picture& first = frames.at(0);
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, muxer, path.c_str()) < 0) {
        throw std::runtime_error(std::string("no ") + muxer + " muxer");
    }
    const AVCodec* codec = avcodec_find_encoder(codecId);
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = first.width;
    enc->height = first.height;
    enc->pix_fmt = first.channels == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
    enc->time_base = timeBase;
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        throw std::runtime_error(std::string(avcodec_get_name(codecId)) + " encoder refused");
    }
    avcodec_parameters_from_context(st->codecpar, enc);
    st->time_base = enc->time_base;
    // This must run after the stream has its codec parameters and before the header is written,
    // since the muxer takes up its options and the stream's side data at that point.
    beforeHeader(fmt, st);
    if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(fmt, nullptr) < 0) {
        throw std::runtime_error("cannot start " + path);
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    int64_t pts = 0;
    // Writing the header may have changed the stream's time base, so timestamps are converted
    // here. If the muxer chose 1/12800, for example, time 1 in units of 1/25 becomes 512. The
    // write call takes over the packet's data and leaves pkt blank for the next round.
    auto drain = [&]() {
        while (avcodec_receive_packet(enc, pkt) == 0) {
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(fmt, pkt);
        }
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        // The unref at the end of each round clears these fields. A fresh buffer is also needed,
        // as the encoder may still hold a reference to the previous one.
        frame->format = enc->pix_fmt;
        frame->width = enc->width;
        frame->height = enc->height;
        av_frame_get_buffer(frame, 0);
        const size_t stride = size_t(first.width) * size_t(first.channels);
        for (int y = 0; y < first.height; ++y) {
            std::memcpy(frame->data[0] + size_t(y) * size_t(frame->linesize[0]),
                        &frames[i].pixels[size_t(y) * stride], stride);
        }
        // Each frame starts where the durations before it end: 40, 60 and 80 give starts of 0, 40
        // and 100.
        frame->pts = pts;
        frame->pkt_duration = durations[i];
        pts += durations[i];
        avcodec_send_frame(enc, frame);
        av_frame_unref(frame);
        drain();
    }
    // A null frame ends the input, and the packets the encoder still holds have to be written
    // before the trailer.
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(fmt);
    avio_closep(&fmt->pb);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(fmt);
}

} // namespace

// With a time base of one millisecond the delays serve as durations unchanged. There must be a
// delay for every frame.
void writeApngFile(const std::string& path, const std::vector<Picture>& frames,
                   const std::vector<int>& delaysMs) {
    encodeAndMux(
        "apng", AV_CODEC_ID_APNG, path, frames, delaysMs, AVRational{1, 1000},
        [&](AVFormatContext* fmt, AVStream*) {
            // The last frame's delay has no following frame to measure it by.
            av_opt_set_q(fmt->priv_data, "final_delay", AVRational{delaysMs.back(), 1000}, 0);
        });
}

// A frame's duration is the distance to the next frame's start; only the last one relies on the
// duration stored with its packet.
AnimationTiming readAnimationTiming(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("libavformat cannot open " + path);
    }
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        throw std::runtime_error("no video stream in " + path);
    }
    AnimationTiming t;
    const AVStream* st = fmt->streams[index];
    t.codec = avcodec_get_name(st->codecpar->codec_id);
    AVPacket* pkt = av_packet_alloc();
    std::vector<int64_t> pts;
    int64_t lastDuration = 0;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index) {
            // Converting start times and not durations keeps rounding errors from adding up: at 30
            // frames a second the starts 0, 33333 and 66667 give durations of 33333 and 33334.
            pts.push_back(av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000000}));
            lastDuration = av_rescale_q(pkt->duration, st->time_base, AVRational{1, 1000000});
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    t.frames = int(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        // Starts of 0, 40000 and 100000 with a last duration of 80000 give 40000, 60000 and 80000.
        t.durationsUs.push_back(i + 1 < pts.size() ? pts[i + 1] - pts[i] : lastDuration);
    }
    return t;
}

namespace {

// Decodes the frames of the best video stream in `path` with libavcodec,
// handing each to `take` until it returns false. Returns the codec's name.
std::string decodeFrames(const std::string& path, const std::function<bool(const AVFrame*)>& take) {
    // The log level is global to the process, so it stays in force after this function returns.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("libavformat cannot open " + path);
    }
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        avformat_close_input(&fmt);
        throw std::runtime_error("no decodable video stream in " + path);
    }
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool more = true;
    // more is shared with the packet loop, so a false from take stops reading as well as decoding.
    // The frame is released right after take, which must therefore copy what it wants to keep.
    auto receive = [&]() {
        while (more && avcodec_receive_frame(dec, frame) == 0) {
            more = take(frame);
            av_frame_unref(frame);
        }
    };
    while (more && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == index) {
            avcodec_send_packet(dec, pkt);
            receive();
        }
        av_packet_unref(pkt);
    }
    // The null packet brings out frames the decoder delayed. If take has already declined more,
    // receive does nothing.
    avcodec_send_packet(dec, nullptr);
    receive();
    const std::string name = avcodec_get_name(codec->id);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return name;
}

// Any decoded layout as RGBA, converted by libswscale.
Picture toRgba(const AVFrame* frame) {
    Picture p;
    p.width = frame->width;
    p.height = frame->height;
    p.channels = 4;
    p.pixels.resize(size_t(frame->width) * size_t(frame->height) * 4);
    // Source and target have the same size, so only the pixel format changes. The flags ask for
    // accurate rounding and full horizontal chroma interpolation, putting precision before speed.
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_RGBA,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
    // RGBA is packed in a single plane, so the other three entries stay empty.
    uint8_t* dst[4] = {p.pixels.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {frame->width * 4, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
    sws_freeContext(sws);
    return p;
}

} // namespace

std::vector<Picture> readAnimationFrames(const std::string& path) {
    std::vector<Picture> out;
    // Returning true every time makes decodeFrames go on to the end of the stream.
    decodeFrames(path, [&](const AVFrame* f) {
        out.push_back(toRgba(f));
        return true;
    });
    return out;
}

// Walks the RIFF chunks without decoding any picture, so it reports the durations as stored. A
// still image has no ANMF chunk and gives an empty list.
std::vector<int> webpFrameDurationsMs(const std::vector<unsigned char>& file) {
    // Reads a little-endian number. Each byte is widened to unsigned first, so the shift by 24
    // can't reach a sign bit. The loop condition guarantees that the four bytes exist.
    auto u32 = [&file](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0) {
        throw std::runtime_error("not a WebP file");
    }
    std::vector<int> durations;
    // The first chunk follows the 12 bytes of RIFF tag, file size and WEBP tag. The loop stops
    // when fewer than the 8 bytes of a chunk header remain.
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = u32(at + 4);
        // ANMF: x, y, width - 1, height - 1 (24 bits each), then the duration.
        if (std::memcmp(file.data() + at, "ANMF", 4) == 0 && at + 8 + 15 <= file.size()) {
            // Skips the chunk header and four 3-byte fields. The duration is little-endian too:
            // bytes 44, 1, 0 mean 44 + 256 = 300 ms.
            const size_t d = at + 8 + 12;
            durations.push_back(int(file[d]) | int(file[d + 1]) << 8 | int(file[d + 2]) << 16);
        }
        // RIFF pads chunks to an even length without counting the pad byte in the size: a size of
        // 15 advances by 8 + 15 + 1 = 24.
        at += 8 + size + (size & 1);
    }
    return durations;
}

// Decodes the first picture only; the callback returns false to stop there.
DecodedFile decodeWithFfmpeg(const std::string& path) {
    DecodedFile d;
    bool got = false;
    d.codec = decodeFrames(path, [&](const AVFrame* f) {
        // Alpha is looked up in the decoded format, because the RGBA copy has a fourth channel
        // whether or not the source had one.
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        d.formatHasAlpha = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        d.rgba = toRgba(f);
        got = true;
        return false;
    });
    if (!got) {
        throw std::runtime_error("libavcodec decoded no picture from " + path);
    }
    return d;
}

// libwebp's animation decoder blends each frame onto the canvas, so all the pictures have the full
// canvas size even where the file stores smaller rectangles.
WebpAnimation readWebpAnimation(const std::string& path) {
    const std::vector<uint8_t> bytes = fileBytes(path);
    // This only points into bytes, which must outlive the decoder.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (dec == nullptr) {
        throw std::runtime_error("libwebp cannot read " + path);
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    WebpAnimation a;
    a.loopCount = int(info.loop_count);
    // Each frame starts where the one before ended: end times of 40, 100 and 180 give starts of 0,
    // 40 and 100, and endMs becomes 180.
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(dec)) {
        uint8_t* buf = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec, &buf, &timestamp)) {
            WebPAnimDecoderDelete(dec);
            throw std::runtime_error("libwebp failed on a frame of " + path);
        }
        Picture p;
        p.width = int(info.canvas_width);
        p.height = int(info.canvas_height);
        p.channels = 4;
        // The buffer belongs to the decoder and is reused for the next frame, hence the copy.
        p.pixels.assign(buf, buf + size_t(p.width) * size_t(p.height) * 4);
        a.frames.push_back(std::move(p));
        // The demuxer gives each frame's end time.
        a.startMs.push_back(previous);
        previous = timestamp;
    }
    a.endMs = previous;
    WebPAnimDecoderDelete(dec);
    return a;
}

// Repeats one picture at 25 frames a second, so 50 frames last two seconds. PNG coding is
// lossless, and the rotation is stored only as a display matrix: the coded pixels stay unturned,
// and applying the turn is up to the reader.
void writeTurnedClip(const std::string& path, const Picture& picture, int frames,
                     double degreesClockwise) {
    encodeAndMux("mov", AV_CODEC_ID_PNG, path, std::vector<Picture>(size_t(frames), picture),
                 std::vector<int>(size_t(frames), 1), AVRational{1, 25},
                 [&](AVFormatContext*, AVStream* st) {
                     // av_display_rotation_set takes the angle clockwise in FFmpeg 5.1.
                     uint8_t* matrix = av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX,
                                                               9 * sizeof(int32_t));
                     av_display_rotation_set(reinterpret_cast<int32_t*>(matrix), degreesClockwise);
                 });
}

// The arguments pass through the shell, so the caller must quote paths that need it. -y overwrites
// existing output without asking, and -nostdin keeps ffmpeg from reading the test's input.
void runFfmpeg(const std::string& args) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// Width and height swap. A 3x2 picture becomes 2x3: its top left pixel lands at the top right, its
// bottom left pixel at the top left.
Picture turnedClockwise(const Picture& p) {
    Picture t;
    t.width = p.height;
    t.height = p.width;
    t.channels = p.channels;
    t.pixels.resize(p.pixels.size());
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            // The top row becomes the right column.
            const uint8_t* s = p.at(y, p.height - 1 - x);
            std::memcpy(&t.pixels[(size_t(y) * size_t(t.width) + size_t(x)) * size_t(t.channels)],
                        s, size_t(t.channels));
        }
    }
    return t;
}

// Both pictures need the same size and must have the given channel. A difference of 1 in every
// pixel gives a mean square error of 1, or about 48.1 dB.
double psnr(const Picture& a, const Picture& b, int channel) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const double d = double(a.at(x, y)[channel]) - double(b.at(x, y)[channel]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(a.width) * a.height);
    // Equal channels would divide by zero, so they get the fixed value 99.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double psnrRgb(const Picture& a, const Picture& b) {
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
        const double p = psnr(a, b, c);
        // Inverts the formula of psnr to get the channel's mean square error back. The fixed value
        // for equal channels has to count as an error of 0.
        sum += p >= 99.0 ? 0 : 255.0 * 255.0 / std::pow(10.0, p / 10);
    }
    const double mse = sum / 3;
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}
