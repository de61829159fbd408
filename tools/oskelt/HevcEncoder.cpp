#include "oskelt/HevcEncoder.h"

#include <x265.h>

#include "oskelt/ToolError.h"

namespace tool {

namespace {

x265_param* asParam(void* p) {
    return static_cast<x265_param*>(p);
}

void setOrFail(x265_param* p, const char* name, const std::string& value) {
    if (x265_param_parse(p, name, value.c_str()) != 0) {
        failure(std::string("x265 refused ") + name + "=" + value);
    }
}

} // namespace

double crfForQuality(int32_t quality) {
    return 51.0 * double(100 - quality) / 100.0;
}

HevcEncoder::HevcEncoder(const EncoderSettings& s) {
    x265_param* p = x265_param_alloc();
    if (p == nullptr) {
        failure("out of memory starting x265");
    }
    param_ = p;
    // zerolatency: no B-frames, no lookahead, one frame thread; each picture
    // comes out of the call that takes it in.
    if (x265_param_default_preset(p, s.preset.c_str(), "zerolatency") != 0) {
        usageError("unknown x265 preset '" + s.preset +
                   "' (ultrafast, superfast, veryfast, faster, fast, medium, slow, slower,"
                   " veryslow, placebo)");
    }
    p->logLevel = s.verbose ? X265_LOG_INFO : X265_LOG_ERROR;
    p->sourceWidth = s.width;
    p->sourceHeight = s.height;
    p->internalCsp = X265_CSP_I420;
    p->internalBitDepth = 8;
    p->fpsNum = 25;
    p->fpsDenom = 1;
    p->bframes = 0;
    p->lookaheadDepth = 0;
    p->bRepeatHeaders = 1;
    // Closed groups of pictures: every key picture is an IDR picture, from
    // which a decoder can start without anything before it.
    p->bOpenGOP = 0;
    p->keyframeMax = s.keyint;
    p->keyframeMin = 1;
    p->bAnnexB = 1;
    p->bEmitInfoSEI = 0;
    p->bEnableAccessUnitDelimiters = 0;
    p->rc.rateControlMode = X265_RC_CRF;
    p->rc.rfConstant = crfForQuality(s.quality);
    setOrFail(p, "ctu", std::to_string(s.ctuSize));
    // An MD5 hash of every decoded picture (a suffix SEI of about 60 bytes):
    // the decoder checks each picture against it, so damage to the file
    // fails the frame instead of showing wrong pixels.
    setOrFail(p, "hash", "1");
    // The machine may be shared; a few worker threads are plenty.
    setOrFail(p, "pools", "4");
    if (x265_param_apply_profile(p, "main") != 0) {
        failure("x265 cannot code this picture in the Main profile");
    }
    encoder_ = x265_encoder_open(p);
    if (encoder_ == nullptr) {
        failure("x265 could not start for " + std::to_string(s.width) + "x" +
                std::to_string(s.height) + " pictures");
    }
    x265_picture* pic = x265_picture_alloc();
    if (pic == nullptr) {
        failure("out of memory starting x265");
    }
    x265_picture_init(p, pic);
    picture_ = pic;
}

HevcEncoder::~HevcEncoder() {
    if (picture_ != nullptr) {
        x265_picture_free(static_cast<x265_picture*>(picture_));
    }
    if (encoder_ != nullptr) {
        x265_encoder_close(static_cast<x265_encoder*>(encoder_));
    }
    if (param_ != nullptr) {
        x265_param_free(asParam(param_));
    }
}

void HevcEncoder::collect(uint32_t nalCount, void* nals) {
    if (nalCount == 0) {
        return;
    }
    const x265_nal* nal = static_cast<const x265_nal*>(nals);
    std::vector<uint8_t> unit;
    for (uint32_t i = 0; i < nalCount; ++i) {
        unit.insert(unit.end(), nal[i].payload, nal[i].payload + nal[i].sizeBytes);
    }
    units_.push_back(std::move(unit));
}

void HevcEncoder::encode(const YuvPicture& picture) {
    x265_picture* pic = static_cast<x265_picture*>(picture_);
    pic->planes[0] = const_cast<uint8_t*>(picture.y.data());
    pic->planes[1] = const_cast<uint8_t*>(picture.u.data());
    pic->planes[2] = const_cast<uint8_t*>(picture.v.data());
    pic->stride[0] = picture.width;
    pic->stride[1] = picture.width / 2;
    pic->stride[2] = picture.width / 2;
    pic->bitDepth = 8;
    pic->colorSpace = X265_CSP_I420;
    pic->pts = picturesIn_++;
    x265_nal* nals = nullptr;
    uint32_t nalCount = 0;
    const int r =
        x265_encoder_encode(static_cast<x265_encoder*>(encoder_), &nals, &nalCount, pic, nullptr);
    if (r < 0) {
        failure("x265 failed on picture " + std::to_string(picturesIn_ - 1));
    }
    collect(nalCount, nals);
}

void HevcEncoder::flush() {
    for (;;) {
        x265_nal* nals = nullptr;
        uint32_t nalCount = 0;
        const int r = x265_encoder_encode(static_cast<x265_encoder*>(encoder_), &nals, &nalCount,
                                          nullptr, nullptr);
        if (r < 0) {
            failure("x265 failed while finishing the stream");
        }
        if (r == 0) {
            break;
        }
        collect(nalCount, nals);
    }
    if (int64_t(units_.size()) != picturesIn_) {
        failure("x265 returned " + std::to_string(units_.size()) + " coded pictures for " +
                std::to_string(picturesIn_));
    }
}

} // namespace tool
