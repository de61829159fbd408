/*
 * Passes each coded unit through one hevc_metadata filter context and stores the result back in
 * its place. The context is configured once, before the first unit, and a single packet carries
 * the data both ways.
 */
#include "oskelt/StreamCrop.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

#include "oskelt/AvError.h"
#include "oskelt/ToolError.h"

namespace tool {

namespace {

// Both free functions accept a null pointer, so the destructor fits whichever allocations were
// made before a failure threw.
struct Filter {
    AVBSFContext* context = nullptr;
    AVPacket* packet = nullptr;
    ~Filter() {
        av_packet_free(&packet);
        av_bsf_free(&context);
    }
};

[[noreturn]] void fail(const std::string& step, int code) {
    failure("could not set the picture size in the coded stream: " + step + ": " + avError(code));
}

} // namespace

void cropStream(std::vector<std::vector<uint8_t>>& units, int32_t right, int32_t bottom) {
    const AVBitStreamFilter* bsf = av_bsf_get_by_name("hevc_metadata");
    if (bsf == nullptr) {
        failure("this FFmpeg has no hevc_metadata filter, needed to code pictures smaller "
                "than 64x64");
    }
    Filter f;
    int r = av_bsf_alloc(bsf, &f.context);
    f.packet = av_packet_alloc();
    if (r < 0 || f.packet == nullptr) {
        failure("out of memory while setting the picture size");
    }
    // The codec parameters and the crop options must be set before av_bsf_init, which checks the
    // codec and reads the options. A 50x30 image on a 64x64 picture takes right 14 and bottom 34.
    f.context->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
    f.context->par_in->codec_id = AV_CODEC_ID_HEVC;
    // Only the sides that were padded: x265's own window stays on the others.
    if (right > 0) {
        av_opt_set_int(f.context->priv_data, "crop_right", right, 0);
    }
    if (bottom > 0) {
        av_opt_set_int(f.context->priv_data, "crop_bottom", bottom, 0);
    }
    r = av_bsf_init(f.context);
    if (r < 0) {
        fail("the filter refused the stream", r);
    }
    for (std::vector<uint8_t>& unit : units) {
        r = av_new_packet(f.packet, int(unit.size()));
        if (r < 0) {
            fail("out of memory", r);
        }
        std::memcpy(f.packet->data, unit.data(), unit.size());
        // Sending moves the data into the filter and leaves the packet blank, so the same packet
        // can receive the output.
        r = av_bsf_send_packet(f.context, f.packet);
        if (r < 0) {
            fail("the filter refused a picture", r);
        }
        // One unit in, one out: the filter keeps no pictures back.
        r = av_bsf_receive_packet(f.context, f.packet);
        if (r < 0) {
            fail("the filter returned no picture", r);
        }
        // The rewritten unit may differ in length from the old one, so the vector is resized along
        // with the copy.
        unit.assign(f.packet->data, f.packet->data + f.packet->size);
        // av_new_packet overwrites the packet's fields on the next round; the output buffer must
        // be released before that.
        av_packet_unref(f.packet);
    }
}

} // namespace tool
