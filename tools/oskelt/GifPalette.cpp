/*
 * Turns RGBA pictures into paletted ones by running them through a libavfilter graph. The
 * constructor builds the graph between a buffer source and a buffer sink; push() feeds the source,
 * pull() empties the sink and end() signals that no more input follows. A caller should pull until
 * false after pushing and again after end(). All calls share one State, including a single input
 * frame that is refilled for each push.
 */
#include "oskelt/GifPalette.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

#include "oskelt/AvError.h"
#include "oskelt/ToolError.h"

namespace tool {

namespace {

// No dithering: it measured best (PSNR against the decoded frames) and
// does not make still areas flicker from frame to frame. An entry is kept
// for transparency only when the image has alpha.
std::string graphFor(bool hasAlpha) {
    // The picture is split in two: [a] yields the palette [p], and [b] is mapped onto it.
    // stats_mode=single makes a palette per frame, and new=1 makes paletteuse take up each one
    // instead of keeping the first.
    return std::string("split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=") +
           (hasAlpha ? "1" : "0") + "[p];[b][p]paletteuse=new=1:dither=none:alpha_threshold=128";
}

} // namespace

struct GifPalette::State {
    std::string what;
    int32_t width = 0;
    int32_t height = 0;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* in = nullptr;

    // Freeing the graph also frees the filters in it, so source and sink are borrowed pointers and
    // must not be freed here.
    ~State() {
        av_frame_free(&in);
        avfilter_graph_free(&graph);
    }

    [[noreturn]] void fail(const std::string& step, int code) const {
        failure("cannot write " + what + ": choosing the GIF palette: " + step + ": " +
                avError(code));
    }
};

GifPalette::GifPalette(int32_t width, int32_t height, bool hasAlpha, std::string what)
    : state_(new State) {
    State& s = *state_;
    s.what = std::move(what);
    s.width = width;
    s.height = height;
    s.graph = avfilter_graph_alloc();
    s.in = av_frame_alloc();
    if (s.graph == nullptr || s.in == nullptr) {
        failure("out of memory while writing " + s.what);
    }
    // Set before the first filter is created, since the graph's threading is set up at that point.
    s.graph->nb_threads = 1;
    // With a time base of 1/100, timestamps count hundredths of a second, the unit of GIF delays:
    // a pts of 4 is 40 ms.
    const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":pix_fmt=" + std::to_string(int(AV_PIX_FMT_RGBA)) +
                             ":time_base=1/100:pixel_aspect=1/1";
    int r = avfilter_graph_create_filter(&s.source, avfilter_get_by_name("buffer"), "in",
                                         args.c_str(), nullptr, s.graph);
    if (r < 0) {
        s.fail("the source", r);
    }
    r = avfilter_graph_create_filter(&s.sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                     nullptr, s.graph);
    if (r < 0) {
        s.fail("the sink", r);
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        failure("out of memory while writing " + s.what);
    }
    // The names are seen from the existing filters: the source's open output feeds the graph's
    // unlabelled input, "in" by default, and the sink takes its unlabelled output, "out". The
    // strings are duplicated because avfilter_inout_free frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = s.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = s.sink;
    r = avfilter_graph_parse_ptr(s.graph, graphFor(hasAlpha).c_str(), &inputs, &outputs, nullptr);
    // Parsing may leave entries in either list, so both are freed before the result is checked.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (r < 0) {
        s.fail("the filters", r);
    }
    r = avfilter_graph_config(s.graph, nullptr);
    if (r < 0) {
        s.fail("the filter graph", r);
    }
}

GifPalette::~GifPalette() = default;

void GifPalette::push(const uint8_t* rgba, int64_t pts) {
    State& s = *state_;
    s.in->format = AV_PIX_FMT_RGBA;
    s.in->width = s.width;
    s.in->height = s.height;
    // Needs format and size set first, and a frame holding no buffers. FFmpeg picks the alignment,
    // so linesize can exceed width * 4 and the rows are copied one by one.
    int r = av_frame_get_buffer(s.in, 0);
    if (r < 0) {
        s.fail("out of memory", r);
    }
    const size_t rowBytes = size_t(s.width) * 4;
    for (int32_t y = 0; y < s.height; ++y) {
        std::memcpy(s.in->data[0] + size_t(y) * size_t(s.in->linesize[0]),
                    rgba + size_t(y) * rowBytes, rowBytes);
    }
    s.in->pts = pts;
    r = av_buffersrc_add_frame(s.source, s.in); // takes the frame's buffers
    // A refused frame still holds its buffers; they must go before the next push allocates new
    // ones. After success this changes nothing.
    av_frame_unref(s.in);
    if (r < 0) {
        s.fail("a frame was refused", r);
    }
}

void GifPalette::end() {
    // A null frame marks the end of the stream, after which the sink hands out what is left and
    // then AVERROR_EOF.
    const int r = av_buffersrc_add_frame(state_->source, nullptr);
    if (r < 0) {
        state_->fail("ending", r);
    }
}

bool GifPalette::pull(AVFrame* frame) {
    const int r = av_buffersink_get_frame(state_->sink, frame);
    // EAGAIN asks for more input and EOF means finished; both return false, so the caller must
    // know whether end() was called.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
        return false;
    }
    if (r < 0) {
        state_->fail("filtering", r);
    }
    return true;
}

} // namespace tool
