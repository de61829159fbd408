// The decoder objects over arbitrary byte streams: H265Dec or CH265Dec,
// made with create/createX, fed the input cut into calls of random sizes
// with random controls in between, released with either name.
//
// Input: 12 control bytes, then the stream.
//   c[0] bit 0  CH265Dec instead of H265Dec
//        bit 1  CTRL_USE_SIZE 1 with the size below
//        bit 2  CTRL_FRAME_RECORD 1
//        bit 3  CTRL_SKIP_LOOP_FILTER
//        bit 4  close and open again halfway
//        bit 5  no callback
//        bit 6  release with the other name
//        bit 7  random controls between the calls
//   c[1..2], c[3..4]  announced width and height (signed 16-bit)
//   c[5]        how the stream is cut: at start codes, random lengths,
//               whole, or a few units per call
//   c[6..9]     seed of the random choices
//   c[10]       longest random cut / 16
//   c[11]       one in (1 + c[11] % 8) calls is preceded by CTRL_LUMA_ONLY
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include <OskeltDec/OskeltCodec.h>

#include "FuzzSupport.h"

namespace {

constexpr size_t kControlBytes = 12;
constexpr int32_t kRecordBytes = 64;

struct Harness {
    bool isX = false;
    VCodec* v = nullptr;
    XVCodec* x = nullptr;
    bool open = false;
    int32_t frameRecord = 0; // value last set, applies to the next picture
    int32_t lendPlanes = 0;  // the same for CTRL_LEND_PLANES
    int32_t pictures = 0;
};

int32_t control(Harness& h, int32_t code, int32_t* value) {
    return h.isX ? h.x->control(code, value, nullptr) : h.v->control(code, value, nullptr);
}

// A delivered picture: its size must match the object's answer for the
// geometry, and every byte it claims must be readable.
void checkPicture(Harness& h, uint8_t* picture, int32_t size) {
    if (!picture)
        fuzz::fail("null picture", size);
    int32_t w = 0, ht = 0;
    if (control(h, CTRL_GET_WIDTH, &w) != 1 || control(h, CTRL_GET_HEIGHT, &ht) != 1) {
        fuzz::fail("geometry controls", 0);
    }
    if (w <= 0 || ht <= 0) {
        // Only CH265Dec may hand out a picture without width.
        if (!h.isX)
            fuzz::fail("picture without size", w);
    }
    if (int64_t(w) * ht * 3 / 2 != size)
        fuzz::fail("picture size", size);
    if (size < 0)
        return;
    if (h.lendPlanes) {
        // The record describes planes that stay in the decoder: every row it
        // claims must be readable.
        fuzz::touch(picture, kRecordBytes);
        FrameRecord record;
        std::memcpy(&record, picture, sizeof record);
        if (record.width != w || record.height != ht || record.strideY < w ||
            record.strideU < w / 2 || record.strideV < w / 2) {
            fuzz::fail("lent record geometry", record.width);
        }
        for (int32_t j = 0; j < ht; ++j) {
            fuzz::touch(record.planeY + int64_t(j) * record.strideY, size_t(w));
            if (j < ht / 2) {
                fuzz::touch(record.planeU + int64_t(j) * record.strideU, size_t(w / 2));
                fuzz::touch(record.planeV + int64_t(j) * record.strideV, size_t(w / 2));
            }
        }
        ++h.pictures;
        return;
    }
    const int32_t header = h.frameRecord ? kRecordBytes : 0;
    fuzz::touch(picture, size_t(header) + size_t(size));
    if (header) {
        FrameRecord record;
        std::memcpy(&record, picture, sizeof record);
        if (record.planeY != picture + kRecordBytes)
            fuzz::fail("record planeY", 0);
        if (record.planeU != record.planeY + int64_t(w) * ht)
            fuzz::fail("record planeU", 0);
        if (record.planeV != record.planeU + int64_t(w) * ht / 4)
            fuzz::fail("record planeV", 0);
        if (record.width != w || record.height != ht || record.strideY != w ||
            record.strideU != w / 2 || record.strideV != w / 2) {
            fuzz::fail("record geometry", record.width);
        }
        if (record.reservedZero != 0 || record.reservedOne != 1)
            fuzz::fail("record tail", 0);
    }
    ++h.pictures;
}

void onPicture(void* user, uint8_t* picture, int32_t size, int32_t value, int32_t zero) {
    auto* h = static_cast<Harness*>(user);
    if (value != 0x1234 || zero != 0)
        fuzz::fail("callback arguments", value);
    checkPicture(*h, picture, size);
}

bool openObject(Harness& h, fuzz::Rng& rng) {
    int32_t result;
    if (h.isX) {
        result = h.x->open(0, int32_t(rng.below(4096)), int32_t(rng.below(4096)), 0, 0, 0, 0, 0, 0,
                           0, 0);
    } else {
        CodecParams params{};
        params.width = int32_t(rng.below(4096));
        params.height = int32_t(rng.below(4096));
        result = h.v->open(params);
    }
    fuzz::expectStatus("open", result, {0, 1});
    h.open = result == 1;
    return h.open;
}

void randomControl(Harness& h, fuzz::Rng& rng) {
    static const int32_t codes[] = {CTRL_GET_WIDTH,  CTRL_GET_HEIGHT,       CTRL_FRAME_RECORD,
                                    CTRL_USE_SIZE,   CTRL_SIZE_WIDTH,       CTRL_SIZE_HEIGHT,
                                    CTRL_LUMA_ONLY,  CTRL_SKIP_LOOP_FILTER, CTRL_ONE_PICTURE,
                                    CTRL_INPUT_CUTS, CTRL_LEND_PLANES,      CTRL_GET_UNSUPPORTED};
    constexpr uint32_t kCodes = sizeof codes / sizeof codes[0];
    const uint32_t pick = rng.below(kCodes + 2);
    const int32_t code = pick < kCodes ? codes[pick] : int32_t(rng.below(64)) - 8;
    int32_t value = int32_t(rng.below(3));
    const bool nullValue =
        (code == CTRL_LUMA_ONLY || code == CTRL_SKIP_LOOP_FILTER) && rng.below(2);
    const int32_t result = control(h, code, nullValue ? nullptr : &value);
    // A thread count of 0 to 2 is taken (read at the next open); bands need
    // a job, and a null one is refused.
    bool handled = code == CTRL_GET_WIDTH || code == CTRL_GET_HEIGHT || code == CTRL_FRAME_RECORD ||
                   code == CTRL_INPUT_CUTS || code == CTRL_LEND_PLANES ||
                   code == CTRL_GET_UNSUPPORTED || code == CTRL_THREADS;
    if (!h.isX) {
        handled = handled || code == CTRL_USE_SIZE || code == CTRL_SIZE_WIDTH ||
                  code == CTRL_SIZE_HEIGHT || code == CTRL_LUMA_ONLY ||
                  code == CTRL_SKIP_LOOP_FILTER || code == CTRL_ONE_PICTURE;
    }
    if (result != (handled ? 1 : 0))
        fuzz::fail("control result", code);
    if (code == CTRL_GET_UNSUPPORTED && value != 0 && value != 1)
        fuzz::fail("CTRL_GET_UNSUPPORTED value", value);
    if (handled && code == CTRL_FRAME_RECORD)
        h.frameRecord = value;
    if (handled && code == CTRL_LEND_PLANES)
        h.lendPlanes = value;
}

void decodeCall(Harness& h, const uint8_t* data, int32_t length) {
    int32_t result;
    if (h.isX) {
        uint8_t* picture = reinterpret_cast<uint8_t*>(uintptr_t(8));
        int32_t size = -99;
        result = h.x->decode(data, length, &picture, &size);
        if (picture != reinterpret_cast<uint8_t*>(uintptr_t(8)) || size != -99) {
            checkPicture(h, picture, size);
        }
    } else {
        result = h.v->decode(data, length, 0x1234, 0);
    }
    fuzz::expectStatus("decode", result, {0, 1});
    if (!h.open && result != 0)
        fuzz::fail("decode on a closed object", result);
    if (length < 4 && result != 0)
        fuzz::fail("decode of fewer than 4 bytes", length);
}

// Cut points of the stream.
std::vector<size_t> cuts(const uint8_t* s, size_t n, uint8_t mode, uint8_t maxCut, fuzz::Rng& rng) {
    std::vector<size_t> at;
    switch (mode % 4) {
    case 0:
    case 3: {
        std::vector<size_t> units;
        for (size_t i = 1; i + 2 < n; ++i) {
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
                units.push_back(s[i - 1] == 0 ? i - 1 : i);
                i += 2;
            }
        }
        for (size_t k = 0; k < units.size(); ++k) {
            if (mode % 4 == 0 || rng.below(3) == 0)
                at.push_back(units[k]);
        }
        break;
    }
    case 1: {
        const size_t longest = 1 + size_t(maxCut) * 16;
        for (size_t p = 1 + rng.below(uint32_t(longest)); p < n;
             p += 1 + rng.below(uint32_t(longest))) {
            at.push_back(p);
        }
        break;
    }
    default:
        break; // the whole stream in one call
    }
    at.push_back(n);
    return at;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes || size > (1u << 22))
        return 0;
    const uint8_t* c = data;
    const uint8_t* stream = data + kControlBytes;
    const size_t streamLength = size - kControlBytes;
    fuzz::Rng rng(fuzz::readLe32(c + 6));

    Harness h;
    h.isX = (c[0] & 1) != 0;
    if (h.isX) {
        createX(&h.x);
        if (!h.x)
            return 0;
    } else {
        create(&h.v);
        if (!h.v)
            return 0;
        int32_t version = 0;
        if (h.v->version(&version) != 1 || version != 12)
            fuzz::fail("version", version);
        CodecDefaults defaults{};
        CodecDefaults* where = &defaults;
        if (h.v->defaultParams(&where) != 1 || defaults.values[0] != 1280 ||
            defaults.values[5] != 6) {
            fuzz::fail("defaults", defaults.values[0]);
        }
    }
    int32_t width0 = -1;
    if (control(h, CTRL_GET_WIDTH, &width0) != 1 || width0 != 0)
        fuzz::fail("width before a picture", width0);

    auto side = [](const uint8_t* p) {
        int32_t v = int16_t(uint16_t(p[0] | p[1] << 8));
        return v > 0 ? (v & 0x1FFF) : v;
    };
    int32_t one = 1, width = side(c + 1), height = side(c + 3);
    if (!h.isX) {
        if (c[0] & 2)
            control(h, CTRL_USE_SIZE, &one);
        control(h, CTRL_SIZE_WIDTH, &width);
        control(h, CTRL_SIZE_HEIGHT, &height);
        if (c[0] & 8)
            control(h, CTRL_SKIP_LOOP_FILTER, nullptr);
    }
    if (c[0] & 4) {
        control(h, CTRL_FRAME_RECORD, &one);
        h.frameRecord = 1;
    }
    openObject(h, rng);
    if (!h.isX && !(c[0] & 32)) {
        if (h.v->setCallback(&h, onPicture, 0x1234) != 1)
            fuzz::fail("setCallback", 0);
    }

    const std::vector<size_t> at = cuts(stream, streamLength, c[5], c[10], rng);
    const uint32_t lumaEvery = 1 + c[11] % 8;
    size_t start = 0;
    for (size_t k = 0; k < at.size(); ++k) {
        if ((c[0] & 16) && k == at.size() / 2) {
            const int32_t closed = h.isX ? h.x->close() : h.v->close();
            if (closed != (h.open ? 1 : 0))
                fuzz::fail("close result", closed);
            h.open = false;
            openObject(h, rng);
        }
        if (c[0] & 128)
            randomControl(h, rng);
        if (!h.isX && rng.below(lumaEvery) == 0)
            h.v->control(CTRL_LUMA_ONLY, nullptr, nullptr);
        decodeCall(h, stream + start, int32_t(at[k] - start));
        start = at[k];
    }

    const int32_t closed = h.isX ? h.x->close() : h.v->close();
    if (closed != (h.open ? 1 : 0))
        fuzz::fail("close result", closed);
    if (h.isX ? h.x->close() : h.v->close())
        fuzz::fail("second close", 1);
    if (fuzz::verbose())
        std::fprintf(stderr, "calls %zu pictures %d\n", at.size(), h.pictures);
    CodecObject* object = h.isX ? static_cast<CodecObject*>(h.x) : static_cast<CodecObject*>(h.v);
    if ((c[0] & 64) != 0 ? !h.isX : h.isX)
        releaseX(object);
    else
        release(object);
    return 0;
}
