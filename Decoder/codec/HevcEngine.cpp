// The engine adapter on libavcodec's HEVC decoder.
//
// libavcodec decodes a picture only when all its slice segments arrive in
// one packet, and outputs pictures by its own bumping process. So the
// adapter gathers the units of a picture (with the parameter sets and end
// of sequence units in front of it) and sends them as one packet when the
// picture is complete, hands libavcodec sequence parameter sets without
// reordering so that each picture comes back right after its packet, and
// keeps the decoded pictures in its own queue in picture order count order.
// The header reading needed for that (picture boundaries, POC, the stream
// checks) lives in the Hevc* files next to this one.
#include "codec/HevcEngine.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "base/Diagnostics.h"
#include "codec/BufferPool.h"
#include "codec/HevcBitReader.h"
#include "base/HevcNal.h"
#include "codec/HevcParameterSets.h"
#include "codec/HevcSliceHeader.h"
#include "codec/PictureOutputQueue.h"
#include "codec/SpsRewriter.h"

namespace oskelt {

namespace {

// A parameter set the engine has seen: accepted ones reach libavcodec,
// refused ones make every unit that refers to them fail.
enum class SetState : uint8_t {
    kAbsent,
    kAccepted,
    kRefused
};

template <typename Set>
struct StoredSet {
    SetState state = SetState::kAbsent;
    // Refused (or refers to a set refused) for a profile, bit depth or
    // chroma format the engine doesn't decode, rather than as malformed.
    bool unsupported = false;
    Set set;
};

// The picture whose units are being gathered.
struct GatheredPicture {
    int32_t poc = 0;
    uint32_t sequence = 0;
    uint32_t reorderLimit = 0;
    bool verifyHash = true; // a decoded-picture-hash SEI of its own is checked
};

// A picture sent to libavcodec whose frame hasn't come back yet; the packet
// time stamp ties the frame to it.
struct SentPicture {
    int64_t pts = 0;
    int32_t poc = 0;
    uint32_t sequence = 0;
};

// What runBands hands libavcodec's execute2.
struct CodecBandCall {
    void (*job)(void* user, int32_t band);
    void* user;
};

using ExecuteJob = int (*)(AVCodecContext* context, void* arg, int job, int thread);
using Execute2 = int (*)(AVCodecContext* context, ExecuteJob job, void* arg, int* results,
                         int count);

// The jobs of one execute2 call as they reach libavcodec's own execute2:
// each counts itself done with a release, read with an acquire once all
// have run, so that what the jobs wrote (a picture's rows, a band of
// converted pixels) is visible to the calling thread by the language's
// own rules. libavutil's thread pool orders them as well, but in code
// that thread checkers cannot see.
struct OrderedJobs {
    ExecuteJob job;
    void* arg;
    std::atomic<int> finished{0};
};

constexpr uint8_t kStartCode[3] = {0, 0, 1};
// An end of sequence unit (type 36, layer 0, temporal id 0), put in front of
// a picture that starts a new sequence where the stream carries none.
constexpr uint8_t kEndOfSequence[2] = {hevc::kEos << 1, 1};
// A slice header up to its POC LSBs fits easily: at most 1 + 1 + 13 (PPS
// id) + 7 + 9 + 1 + 2 + 16 bits.
constexpr size_t kSliceHeaderBytes = 32;
// Sent pictures without a frame (not output, or skipped RASL pictures) are
// forgotten after this many newer ones.
constexpr size_t kMaxSentPictures = 64;
// Picture budget of an engine whose owner never set one: a 2560x1600
// planar 4:2:0 picture, what a decoder object holds without an announced
// size.
constexpr size_t kDefaultPictureBudget = 2560 * 1600 * 3 / 2;
// A coded picture stays within 5/3 of its raw size plus its slice headers;
// the pending packet may hold twice the raw size plus this much for headers
// and parameter sets.
constexpr size_t kPacketSlackBytes = 64 * 1024;
// Room the packet gathers beyond an input's own bytes: a start code for a
// first unit that came without one, and a rewritten parameter set.
constexpr size_t kInputSlackBytes = 64;
// libavcodec's log levels for this context are raised by this much, past
// every level a host can ask for: its default logger compares only the low
// byte of a level, so the offset keeps AV_LOG_TRACE (56) plus it below 256.
constexpr int kSilencedLogOffset = 0xff - AV_LOG_TRACE;
// Slice data that libavcodec finds broken fails the packet instead of being
// concealed; so does a picture that doesn't match its MD5 hash SEI.
constexpr int kStrictErrors = AV_EF_EXPLODE;
constexpr int kHashErrors = AV_EF_EXPLODE | AV_EF_CRCCHECK;
// The payload type of a decoded picture hash SEI message.
constexpr uint8_t kDecodedPictureHash = 132;
// x265 3.5 writes MD5 hashes that libavcodec's decode doesn't match for
// 16x16 coding tree blocks with SAO (a few V samples at block-row edges, in
// many pictures), so hashes of such streams aren't checked: they decoded
// before hashes were checked and keep decoding.
constexpr uint32_t kSmallestHashedCtbLog2 = 5;

// Gives a packet or picture buffer's bytes back to the pool once libavcodec
// and the engine both let go of them; the size travels as the opaque value.
void returnPooledBytes(void* size, uint8_t* data) {
    PooledBytes::adopt(data, reinterpret_cast<uintptr_t>(size)).reset();
}

// The units of the next packet, gathered in a reference-counted buffer that
// libavcodec takes by reference instead of copying it: the payload is held
// once, not twice. The buffer comes from the process-wide pool and is
// reused from packet to packet while libavcodec holds no reference to it.
class PacketBytes {
public:
    PacketBytes() = default;
    ~PacketBytes() { av_buffer_unref(&buffer_); }
    PacketBytes(const PacketBytes&) = delete;
    PacketBytes& operator=(const PacketBytes&) = delete;

    size_t size() const { return size_; }
    void clear() { size_ = 0; }
    void truncate(size_t size) {
        if (size < size_)
            size_ = size;
    }

    // Room for `more` bytes behind the gathered ones (and the padding
    // libavcodec reads past a packet). False when memory runs out.
    bool reserve(size_t more) {
        size_t needed = size_ + more + AV_INPUT_BUFFER_PADDING_SIZE;
        if (buffer_ != nullptr && av_buffer_is_writable(buffer_) && buffer_->size >= needed)
            return true;
        // A buffer holding gathered bytes grows by half again at least, so
        // that a long run of appends, or bytes gathered over many calls
        // (parameter sets of frames without a picture), stays linear: each
        // call would otherwise copy them into a buffer a unit larger, and
        // the pool would fill with buffers of nearly the same size.
        if (size_ > 0 && buffer_ != nullptr && needed < buffer_->size + buffer_->size / 2)
            needed = buffer_->size + buffer_->size / 2;
        PooledBytes bytes = PooledBytes::take(needed);
        if (bytes.data() == nullptr)
            return false;
        const size_t capacity = bytes.size();
        AVBufferRef* grown = av_buffer_create(bytes.data(), capacity, returnPooledBytes,
                                              reinterpret_cast<void*>(uintptr_t(capacity)), 0);
        if (grown == nullptr)
            return false;
        bytes.release();
        if (size_ > 0)
            std::memcpy(grown->data, buffer_->data, size_);
        av_buffer_unref(&buffer_);
        buffer_ = grown;
        return true;
    }

    bool append(const uint8_t* bytes, size_t count) {
        if (!reserve(count))
            return false;
        std::memcpy(buffer_->data + size_, bytes, count);
        size_ += count;
        return true;
    }

    bool prepend(const uint8_t* bytes, size_t count) {
        if (!reserve(count))
            return false;
        std::memmove(buffer_->data + count, buffer_->data, size_);
        std::memcpy(buffer_->data, bytes, count);
        size_ += count;
        return true;
    }

    // Points the packet at the gathered bytes, with a reference of its own.
    bool attach(AVPacket* packet) {
        if (buffer_ == nullptr || !reserve(0))
            return false;
        std::memset(buffer_->data + size_, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet->buf = av_buffer_ref(buffer_);
        if (packet->buf == nullptr)
            return false;
        packet->data = buffer_->data;
        packet->size = static_cast<int>(size_);
        return true;
    }

private:
    AVBufferRef* buffer_ = nullptr;
    size_t size_ = 0;
};

// Picture planes from the process-wide pool instead of libavcodec's own
// per-context pools, so that a fresh engine (a fresh decoder for every
// image) reuses pages that are already mapped, where libavcodec would map
// and fault in a new picture's worth each time. Planes start 128-byte
// aligned, rows 64 bytes apart at least (or what libavcodec asks for), and
// each plane has slack behind it for the reads past its end that
// libavcodec's own pools allow for.
constexpr size_t kPlaneAlign = 128;
constexpr size_t kPlaneSlack = 128;
constexpr size_t kRowAlign = 64;

size_t alignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

int getPooledPicture(AVCodecContext* context, AVFrame* frame, int flags) {
    if (frame->format != AV_PIX_FMT_YUV420P || frame->width <= 0 || frame->height <= 0)
        return avcodec_default_get_buffer2(context, frame, flags);
    int width = frame->width;
    int height = frame->height;
    int strideAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(context, &width, &height, strideAlign);
    // Rows as far apart as libavcodec needs and no further: a row length
    // rounded up to a power of two (2048 for 1920) would put vertically
    // neighbouring samples in the same cache sets.
    size_t rowAlign = kRowAlign;
    for (int i = 0; i < 3; ++i)
        rowAlign =
            strideAlign[i] > 0 && size_t(strideAlign[i]) > rowAlign ? strideAlign[i] : rowAlign;
    const size_t lumaStride = alignUp(size_t(width), rowAlign);
    const size_t chromaStride = alignUp((size_t(width) + 1) / 2, rowAlign);
    const size_t chromaRows = (size_t(height) + 1) / 2;
    const size_t lumaBytes = alignUp(lumaStride * size_t(height) + kPlaneSlack, kPlaneAlign);
    const size_t chromaBytes = alignUp(chromaStride * chromaRows + kPlaneSlack, kPlaneAlign);
    const size_t total = lumaBytes + 2 * chromaBytes + kPlaneAlign;
    PooledBytes bytes = PooledBytes::take(total);
    if (bytes.data() == nullptr)
        return AVERROR(ENOMEM);
    // libavcodec's pools hand out zeroed memory; a damaged picture that
    // leaves samples unwritten shows zeros as it would there, never a
    // picture of an earlier image.
    std::memset(bytes.data(), 0, bytes.size());
    uint8_t* const base = bytes.data();
    const size_t size = bytes.size();
    frame->buf[0] = av_buffer_create(base, size, returnPooledBytes,
                                     reinterpret_cast<void*>(uintptr_t(size)), 0);
    if (frame->buf[0] == nullptr)
        return AVERROR(ENOMEM);
    bytes.release();
    uint8_t* const luma = base + (kPlaneAlign - reinterpret_cast<uintptr_t>(base) % kPlaneAlign);
    frame->data[0] = luma;
    frame->data[1] = luma + lumaBytes;
    frame->data[2] = luma + lumaBytes + chromaBytes;
    frame->linesize[0] = int(lumaStride);
    frame->linesize[1] = int(chromaStride);
    frame->linesize[2] = int(chromaStride);
    frame->extended_data = frame->data;
    return 0;
}

} // namespace

// 32-byte aligned like the engine's own buffers; C++17 new honours it.
struct alignas(32) HevcEngine {
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* picture = nullptr; // receives libavcodec's frames
    AVPacket* packet = nullptr;

    StoredSet<hevc::Vps> vps[hevc::kMaxVpsCount];
    StoredSet<hevc::Sps> sps[hevc::kMaxSpsCount];
    StoredSet<hevc::Pps> pps[hevc::kMaxPpsCount];
    hevc::PocCounter pocCounter;

    PacketBytes gathered; // Annex B units of the next packet
    bool gatheredSlices = false;
    size_t gatheredSliceStart = 0; // where the gathered picture's first segment begins
    uint32_t gatheredSegments = 0; // slice segments of the gathered picture
    uint64_t startedPictures = 0;  // pictures whose gathering began, ever
    size_t pictureBudget = kDefaultPictureBudget;
    GatheredPicture gatheredPicture;
    std::deque<SentPicture> sent;
    int64_t nextPts = 0;
    uint32_t sequence = 0; // current output sequence
    // The highest POC of the current sequence's pictures so far, for
    // telling a CRA picture that starts the stream again.
    int32_t highestPoc = 0;
    bool sequenceHasPictures = false;
    bool skipLoopFilter = false;
    // The last call failed on a stream of a profile, bit depth or chroma
    // format the engine doesn't decode.
    bool refusedUnsupported = false;
    InputCuts inputCuts = InputCuts::kDetect;
    int lastUnitType = -1; // of the last base-layer unit fed, -1 for none

    Execute2 threadedExecute = nullptr; // libavcodec's own, behind orderedExecute

    hevc::PictureOutputQueue queue;
    AVFrame* handedOut = nullptr;
    int32_t handedOutPoc = 0;

    std::vector<uint8_t> rbsp;    // scratch for header parsing
    std::vector<uint8_t> spsCopy; // scratch for the rewritten SPS
};

namespace {

// The engine's own logger, for the refusals the engine would itself report.
// libavcodec's own lines are silenced for the context; these are not.
void writeEngineLog(void* context, const char* text) {
    AVCodecContext* codecContext = static_cast<AVCodecContext*>(context);
    const int offset = codecContext->log_level_offset;
    codecContext->log_level_offset = 0;
    av_log(context, AV_LOG_ERROR, "%s", text);
    codecContext->log_level_offset = offset;
}

void releaseHandedOut(HevcEngine* engine) {
    av_frame_free(&engine->handedOut);
}

void handOut(HevcEngine* engine, const hevc::QueuedPicture& entry) {
    engine->handedOut = static_cast<AVFrame*>(entry.picture);
    engine->handedOutPoc = entry.poc;
}

size_t packetLimit(const HevcEngine* engine) {
    const size_t budget = engine->pictureBudget;
    return budget > (SIZE_MAX - kPacketSlackBytes) / 2 ? SIZE_MAX : 2 * budget + kPacketSlackBytes;
}

// Forgets the gathered picture's slice segments; the parameter sets in
// front of them stay for the next picture.
void dropGatheredSlices(HevcEngine* engine) {
    if (engine->gatheredSlices)
        engine->gathered.truncate(engine->gatheredSliceStart);
    engine->gatheredSlices = false;
    engine->gatheredSegments = 0;
}

// Drops the pending packet (past its limit, or when memory for it ran
// out); false.
bool failGathering(HevcEngine* engine) {
    engine->gathered.clear();
    engine->gatheredSlices = false;
    engine->gatheredSegments = 0;
    return false;
}

// False, with the pending packet dropped, when the unit would take it past
// what a picture within the budget can need.
bool appendUnit(HevcEngine* engine, const uint8_t* unit, size_t size) {
    if (engine->gathered.size() + sizeof kStartCode + size > packetLimit(engine))
        return failGathering(engine);
    PacketBytes& gathered = engine->gathered;
    return (gathered.append(kStartCode, sizeof kStartCode) && gathered.append(unit, size)) ||
           failGathering(engine);
}

// Puts the unit first in the next packet, ahead of the parameter sets
// gathered for it; libavcodec honours an end of sequence only there.
// False, with the pending packet dropped, past the packet limit.
bool prependUnit(HevcEngine* engine, const uint8_t* unit, size_t size) {
    PacketBytes& gathered = engine->gathered;
    if (gathered.size() + sizeof kStartCode + size > packetLimit(engine)) {
        gathered.clear();
        return false;
    }
    return (gathered.prepend(unit, size) && gathered.prepend(kStartCode, sizeof kStartCode)) ||
           failGathering(engine);
}

void startOutputSequence(HevcEngine* engine) {
    ++engine->sequence;
    engine->sequenceHasPictures = false;
}

// The payload after the NAL header with emulation prevention removed.
const std::vector<uint8_t>& payloadOf(HevcEngine* engine, const uint8_t* unit, size_t size,
                                      size_t maxBytes = SIZE_MAX) {
    engine->rbsp.clear();
    hevc::unescapeRbsp(unit + hevc::kNalHeaderSize, size - hevc::kNalHeaderSize, engine->rbsp,
                       maxBytes);
    return engine->rbsp;
}

SentPicture sentPictureFor(HevcEngine* engine, int64_t pts) {
    while (!engine->sent.empty()) {
        const SentPicture front = engine->sent.front();
        engine->sent.pop_front();
        if (front.pts == pts)
            return front;
    }
    // Not one of ours; it can't be ordered, so it goes out first.
    return SentPicture{pts, INT32_MIN, engine->sequence};
}

// Moves every frame libavcodec has ready into the queue. False on an error.
bool receiveFrames(HevcEngine* engine) {
    for (;;) {
        const int status = avcodec_receive_frame(engine->context, engine->picture);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return true;
        if (status < 0)
            return false;
        AVFrame* kept = av_frame_alloc();
        if (kept == nullptr) {
            av_frame_unref(engine->picture);
            return false;
        }
        av_frame_move_ref(kept, engine->picture);
        // A picture libavcodec decoded with errors it concealed.
        if (kept->decode_error_flags != 0 || (kept->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
            av_frame_free(&kept);
            return false;
        }
        const SentPicture origin = sentPictureFor(engine, kept->pts);
        engine->queue.push(hevc::QueuedPicture{kept, origin.poc, origin.sequence});
    }
}

// Sends the gathered picture to libavcodec; the completing call may then
// hand out one picture. -1 on a decoding error, else 1 if a picture was
// handed out.
int32_t completeGathered(HevcEngine* engine) {
    engine->refusedUnsupported = false;
    if (!engine->gatheredSlices)
        return 0;
    if (engine->skipLoopFilter)
        engine->context->skip_loop_filter = AVDISCARD_ALL;

    const GatheredPicture picture = engine->gatheredPicture;
    // Pictures decoded without the in-loop filters differ from their hashes.
    const bool verifyHash = picture.verifyHash && !engine->skipLoopFilter;
    engine->context->err_recognition = verifyHash ? kHashErrors : kStrictErrors;
    const int64_t pts = engine->nextPts++;
    int status = AVERROR(ENOMEM);
    if (engine->gathered.attach(engine->packet)) {
        engine->packet->pts = pts;
        status = avcodec_send_packet(engine->context, engine->packet);
    }
    // Drops the packet's reference; libavcodec has its own while it needs
    // the bytes. The time stamps are marked absent again.
    av_packet_unref(engine->packet);
    engine->gathered.clear();
    engine->gatheredSlices = false;
    engine->gatheredSegments = 0;

    engine->sent.push_back(SentPicture{pts, picture.poc, picture.sequence});
    if (engine->sent.size() > kMaxSentPictures)
        engine->sent.pop_front();

    const bool received = receiveFrames(engine);
    if (status < 0 || !received)
        return -1;
    hevc::QueuedPicture next;
    if (!engine->queue.takeAfterCompletion(engine->sequence, picture.reorderLimit, &next))
        return 0;
    handOut(engine, next);
    return 1;
}

int32_t handleVps(HevcEngine* engine, const uint8_t* unit, size_t size) {
    const std::vector<uint8_t>& rbsp = payloadOf(engine, unit, size);
    hevc::Vps vps;
    if (!hevc::parseVps(rbsp.data(), rbsp.size(), &vps))
        return -1;
    if (vps.hasHrdParameters) {
        oskelt::emit(oskelt::Message::kVpsHrdUnsupported, writeEngineLog, engine->context);
        engine->vps[vps.id].state = SetState::kRefused;
        return -1;
    }
    const int32_t result = completeGathered(engine);
    engine->vps[vps.id] = {SetState::kAccepted, false, vps};
    return appendUnit(engine, unit, size) ? result : -1;
}

int32_t handleSps(HevcEngine* engine, const uint8_t* unit, size_t size) {
    const std::vector<uint8_t>& rbsp = payloadOf(engine, unit, size);
    hevc::Sps sps;
    if (!hevc::parseSps(rbsp.data(), rbsp.size(), &sps))
        return -1;
    const hevc::SpsVerdict verdict = hevc::judgeSps(sps);
    if (verdict == hevc::SpsVerdict::kChromaFormat)
        oskelt::emit(oskelt::Message::kChromaFormatUnsupported, writeEngineLog, engine->context);
    // A picture larger than the owner's budget could never be handed out,
    // and a window that crops more than block padding would have libavcodec
    // allocate for a picture that large: refusing the SPS keeps the engine
    // from allocating for either.
    if (verdict != hevc::SpsVerdict::kAccepted ||
        hevc::croppedPictureBytes(sps) > engine->pictureBudget ||
        !hevc::paddingWithinLargestCtb(sps) || engine->vps[sps.vpsId].state == SetState::kRefused) {
        const bool unsupported = verdict == hevc::SpsVerdict::kChromaFormat ||
                                 verdict == hevc::SpsVerdict::kBitDepth ||
                                 verdict == hevc::SpsVerdict::kReservedProfileBits;
        engine->sps[sps.id].state = SetState::kRefused;
        engine->sps[sps.id].unsupported = unsupported;
        engine->refusedUnsupported = unsupported;
        return -1;
    }
    if (!hevc::rewriteSpsWithoutReordering(unit, rbsp.data(), rbsp.size(), sps, engine->spsCopy))
        return -1;
    const int32_t result = completeGathered(engine);
    engine->sps[sps.id] = {SetState::kAccepted, false, sps};
    return appendUnit(engine, engine->spsCopy.data(), engine->spsCopy.size()) ? result : -1;
}

int32_t handlePps(HevcEngine* engine, const uint8_t* unit, size_t size) {
    const std::vector<uint8_t>& rbsp = payloadOf(engine, unit, size);
    hevc::Pps pps;
    if (!hevc::parsePps(rbsp.data(), rbsp.size(), &pps))
        return -1;
    if (engine->sps[pps.spsId].state == SetState::kRefused) {
        engine->pps[pps.id].state = SetState::kRefused;
        engine->pps[pps.id].unsupported = engine->sps[pps.spsId].unsupported;
        engine->refusedUnsupported = engine->sps[pps.spsId].unsupported;
        return -1;
    }
    const int32_t result = completeGathered(engine);
    engine->pps[pps.id] = {SetState::kAccepted, false, pps};
    return appendUnit(engine, unit, size) ? result : -1;
}

int32_t handleEndOfSequence(HevcEngine* engine, const uint8_t* unit, size_t size) {
    int32_t result = 0;
    if (engine->gatheredSlices) {
        // It closes the access unit of the gathered picture and tells
        // libavcodec that the next picture starts a new sequence.
        result = appendUnit(engine, unit, size) ? completeGathered(engine) : -1;
    } else {
        // First in the next packet, which has the same effect.
        if (!prependUnit(engine, unit, size))
            return -1;
    }
    startOutputSequence(engine);
    engine->pocCounter.endOfSequence();
    return result;
}

int32_t handleSlice(HevcEngine* engine, const uint8_t* unit, size_t size,
                    const hevc::NalHeader& header) {
    const std::vector<uint8_t>& rbsp = payloadOf(engine, unit, size, kSliceHeaderBytes);
    hevc::SliceHeaderStart slice;
    if (!hevc::parseSliceFirstFields(rbsp.data(), rbsp.size(), header.type, &slice))
        return -1;
    const StoredSet<hevc::Pps>& pps = engine->pps[slice.ppsId];
    if (pps.state != SetState::kAccepted) {
        engine->refusedUnsupported = pps.unsupported;
        return -1;
    }
    const StoredSet<hevc::Sps>& sps = engine->sps[pps.set.spsId];
    if (sps.state != SetState::kAccepted ||
        engine->vps[sps.set.vpsId].state == SetState::kRefused) {
        engine->refusedUnsupported = sps.unsupported;
        return -1;
    }

    const uint32_t segmentLimit = hevc::maxSliceSegments(sps.set);
    int32_t result = 0;
    if (slice.firstSliceSegmentInPic) {
        if (!hevc::parseSlicePocLsb(rbsp.data(), rbsp.size(), header.type, pps.set, sps.set,
                                    &slice))
            return -1;
        result = completeGathered(engine);
        // BLA pictures restart the POC like IDR pictures, so they start a
        // new output sequence too. libavcodec keeps the references of the
        // old one, which may hold the BLA picture's POC (the same stream
        // fed again), unless an end of sequence comes first.
        if (hevc::isBla(header.type) && !prependUnit(engine, kEndOfSequence, sizeof kEndOfSequence))
            return -1;
        if (hevc::isIdr(header.type) || hevc::isBla(header.type))
            startOutputSequence(engine);
        int32_t poc = engine->pocCounter.derive(header.type, header.temporalId, slice.pocLsb,
                                                sps.set.log2MaxPocLsb);
        // Every picture of a sequence that comes before a CRA picture in
        // decoding order comes before it in output order too. A CRA picture
        // whose POC isn't above them all therefore can't continue the
        // sequence: the stream starts again there (a host feeding the same
        // pictures again, or a splice), as after an end of sequence.
        if (hevc::isCra(header.type) && engine->sequenceHasPictures && poc <= engine->highestPoc) {
            if (!prependUnit(engine, kEndOfSequence, sizeof kEndOfSequence))
                return -1;
            startOutputSequence(engine);
            engine->pocCounter.endOfSequence();
            poc = engine->pocCounter.derive(header.type, header.temporalId, slice.pocLsb,
                                            sps.set.log2MaxPocLsb);
        }
        if (!engine->sequenceHasPictures || poc > engine->highestPoc)
            engine->highestPoc = poc;
        engine->sequenceHasPictures = true;
        engine->gatheredPicture.poc = poc;
        engine->gatheredPicture.sequence = engine->sequence;
        engine->gatheredPicture.reorderLimit = sps.set.maxNumReorderPics;
        engine->gatheredPicture.verifyHash = sps.set.log2CtbSize >= kSmallestHashedCtbLog2;
    } else if (!engine->gatheredSlices) {
        // A later segment of a picture whose first segment isn't gathered:
        // lost, or fed in an earlier piece of input whose end ended the
        // picture. It can't be decoded into its picture, so it is refused;
        // an engine still detecting takes it as the sign that the pieces
        // end inside pictures, and gathers the following pictures whole.
        if (engine->inputCuts == InputCuts::kDetect)
            engine->inputCuts = InputCuts::kInsidePictures;
        return -1;
    } else if (engine->gatheredSegments >= segmentLimit) {
        // More segments than the picture has coding tree blocks, or than
        // its level allows: a malformed picture, dropped.
        dropGatheredSlices(engine);
        return -1;
    }
    if (!engine->gatheredSlices) {
        engine->gatheredSliceStart = engine->gathered.size();
        ++engine->startedPictures;
    }
    if (!appendUnit(engine, unit, size))
        return -1;
    engine->gatheredSlices = true;
    ++engine->gatheredSegments;
    return result;
}

// A suffix SEI whose first message is a decoded picture hash goes with the
// gathered picture, for libavcodec to check the picture against. Other
// supplemental information isn't needed for decoding.
int32_t handleSuffixSei(HevcEngine* engine, const uint8_t* unit, size_t size) {
    const bool pictureHash =
        size > hevc::kNalHeaderSize && unit[hevc::kNalHeaderSize] == kDecodedPictureHash;
    if (!pictureHash || !engine->gatheredSlices)
        return 0;
    return appendUnit(engine, unit, size) ? 0 : -1;
}

int32_t decodeOne(HevcEngine* engine, const uint8_t* unit, int32_t length) {
    engine->lastUnitType = -1;
    engine->refusedUnsupported = false;
    if (length == 0) {
        // An empty unit ends the gathered picture first: it is how a host
        // whose input ends inside pictures says that its input has ended.
        const int32_t completed = completeGathered(engine);
        if (completed != 0)
            return completed;
        hevc::QueuedPicture next;
        if (!engine->queue.takeAny(&next))
            return 0;
        handOut(engine, next);
        return 1;
    }
    const size_t size = hevc::lengthBeforeStartCode(unit, static_cast<size_t>(length));
    hevc::NalHeader header;
    if (!hevc::parseNalHeader(unit, size, &header))
        return size < hevc::kNalHeaderSize ? 0 : -1;
    if (header.layerId != 0)
        return 0;
    engine->lastUnitType = header.type;
    if (hevc::isCodedSlice(header.type))
        return handleSlice(engine, unit, size, header);
    switch (header.type) {
    case hevc::kVps:
        return handleVps(engine, unit, size);
    case hevc::kSps:
        return handleSps(engine, unit, size);
    case hevc::kPps:
        return handlePps(engine, unit, size);
    case hevc::kEos:
    case hevc::kEob:
        return handleEndOfSequence(engine, unit, size);
    case hevc::kSuffixSei:
        return handleSuffixSei(engine, unit, size);
    default:
        // Supplemental information and access unit delimiters aren't
        // needed for decoding; they only mark where an access unit ends.
        return hevc::startsAccessUnit(header.type) ? completeGathered(engine) : 0;
    }
}

void reportError(int32_t result) {
    if (result < 0)
        oskelt::emit(oskelt::Message::kEngineError);
}

void freeEngine(HevcEngine* engine) {
    releaseHandedOut(engine);
    for (hevc::QueuedPicture& entry : engine->queue.takeAll()) {
        AVFrame* frame = static_cast<AVFrame*>(entry.picture);
        av_frame_free(&frame);
    }
    avcodec_free_context(&engine->context);
    av_frame_free(&engine->picture);
    av_packet_free(&engine->packet);
    delete engine;
}

} // namespace

void setPictureBudget(HevcEngine* engine, size_t bytes) {
    engine->pictureBudget = bytes;
}

bool refusedUnsupportedStream(const HevcEngine* engine) {
    return engine->refusedUnsupported;
}

uint64_t startedPictures(const HevcEngine* engine) {
    return engine->startedPictures;
}

void expectInput(HevcEngine* engine, size_t bytes) {
    // Each unit gains at most a 3-byte start code for the one it loses; a
    // little more covers a rewritten parameter set. Past the packet limit
    // the units fail anyway.
    const size_t limit = packetLimit(engine);
    const size_t held = engine->gathered.size();
    if (held >= limit)
        return;
    const size_t more = bytes > limit - held ? limit - held : bytes;
    engine->gathered.reserve(more + kInputSlackBytes);
}

void dropGatheredPicture(HevcEngine* engine) {
    dropGatheredSlices(engine);
}

namespace {

int32_t threadsFor(int32_t requested) {
    const int32_t threads = requested == 0 ? av_cpu_count() : requested;
    return threads < 1 ? 1 : threads > kMaxEngineThreads ? kMaxEngineThreads : threads;
}

// Slice threads only: libavcodec then decodes the rows of a wavefront-coded
// picture in parallel inside avcodec_send_packet, with the samples of one
// thread, and the picture comes back right after its packet as before.
// Frame threads would hand each picture back only after later packets
// (up to one per thread), or after a drain that ends the stream, so a frame
// block's picture could no longer leave within its own call.
// (With one thread neither kind runs; the type is set all the same, since
// libavcodec warns about frame threads beside a get_buffer2 of our own.)
void configureThreads(AVCodecContext* context, int32_t threads) {
    context->thread_count = threads;
    context->thread_type = FF_THREAD_SLICE;
}

int runOrderedJob(AVCodecContext* context, void* arg, int job, int thread) {
    OrderedJobs* jobs = static_cast<OrderedJobs*>(arg);
    const int result = jobs->job(context, jobs->arg, job, thread);
    jobs->finished.fetch_add(1, std::memory_order_release);
    return result;
}

int orderedExecute(AVCodecContext* context, ExecuteJob job, void* arg, int* results, int count) {
    const HevcEngine* engine = static_cast<const HevcEngine*>(context->opaque);
    OrderedJobs jobs{job, arg};
    const int status = engine->threadedExecute(context, runOrderedJob, &jobs, results, count);
    (void)jobs.finished.load(std::memory_order_acquire);
    return status;
}

// With worker threads, every execute2 call (libavcodec's wavefront rows and
// our bands alike) goes through orderedExecute. Set after avcodec_open2,
// which installs libavcodec's own.
void orderThreadedJobs(HevcEngine* engine) {
    AVCodecContext* context = engine->context;
    if (engineThreads(engine) < 2 || context->execute2 == nullptr)
        return;
    engine->threadedExecute = context->execute2;
    context->opaque = engine;
    context->execute2 = orderedExecute;
}

int runBand(AVCodecContext* /*context*/, void* arg, int band, int /*thread*/) {
    const CodecBandCall* call = static_cast<const CodecBandCall*>(arg);
    call->job(call->user, band);
    return 0;
}

} // namespace

int32_t engineThreads(const HevcEngine* engine) {
    const AVCodecContext* context = engine->context;
    return (context->active_thread_type & FF_THREAD_SLICE) != 0 && context->thread_count > 1
               ? context->thread_count
               : 1;
}

void runBands(HevcEngine* engine, int32_t count, void (*job)(void* user, int32_t band),
              void* user) {
    if (count <= 0)
        return;
    // libavcodec's own slice threads (or, without them, a plain loop).
    CodecBandCall call{job, user};
    engine->context->execute2(engine->context, runBand, &call, nullptr, count);
}

HevcEngine* createEngine() {
    return createEngine(1);
}

HevcEngine* createEngine(int32_t threads) {
    HevcEngine* engine = new (std::nothrow) HevcEngine();
    if (engine == nullptr)
        return nullptr;
    engine->codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (engine->codec != nullptr)
        engine->context = avcodec_alloc_context3(engine->codec);
    engine->picture = av_frame_alloc();
    engine->packet = av_packet_alloc();
    if (engine->context == nullptr || engine->picture == nullptr || engine->packet == nullptr) {
        freeEngine(engine);
        return nullptr;
    }
    engine->packet->pts = AV_NOPTS_VALUE;
    engine->packet->dts = AV_NOPTS_VALUE;
    AVCodecContext* context = engine->context;
    configureThreads(context, threadsFor(threads));
    context->get_buffer2 = getPooledPicture;
    context->apply_cropping = 0; // copyPicture crops, left and top offsets included
    context->err_recognition = kHashErrors;
    // libavcodec's messages about the stream would reach the host's log
    // (standard error, by default); the statuses tell the host instead.
    context->log_level_offset = kSilencedLogOffset;
    if (avcodec_open2(context, engine->codec, nullptr) < 0) {
        freeEngine(engine);
        return nullptr;
    }
    orderThreadedJobs(engine);
    return engine;
}

void destroyEngine(HevcEngine* engine) {
    if (engine != nullptr)
        freeEngine(engine);
}

int32_t decodeUnit(HevcEngine* engine, const uint8_t* unit, int32_t length) {
    if (length < 0)
        return -1;
    releaseHandedOut(engine);
    return decodeOne(engine, unit, length);
}

int32_t decodeUnitReportingErrors(HevcEngine* engine, const uint8_t* unit, int32_t length,
                                  bool skipLoopFilter) {
    if (length < 0)
        return -1;
    releaseHandedOut(engine);
    const int32_t result = decodeOne(engine, unit, length);
    // The bypass applies from the next picture sent on; the one this unit
    // may have completed was gathered before it.
    if (skipLoopFilter)
        engine->skipLoopFilter = true;
    reportError(result);
    return result;
}

namespace {

// A VPS, an SPS and an access unit delimiter are followed by more units of
// their access unit (a PPS, a picture), so input that ends right after one
// was cut inside an access unit. (A PPS or SEI may end the parameter sets a
// host sends ahead of the stream, so those don't count.)
bool endsInsideAccessUnit(int type) {
    return type == hevc::kVps || type == hevc::kSps || type == hevc::kAud;
}

int32_t endGatheredInput(HevcEngine* engine) {
    if (engine->inputCuts == InputCuts::kDetect && endsInsideAccessUnit(engine->lastUnitType))
        engine->inputCuts = InputCuts::kInsidePictures;
    engine->lastUnitType = -1;
    return engine->inputCuts == InputCuts::kInsidePictures ? 0 : completeGathered(engine);
}

// A call that may complete a picture with the bypass switch: it applies
// from that picture on, and an error is reported.
int32_t runReportingErrors(HevcEngine* engine, bool skipLoopFilter, int32_t (*step)(HevcEngine*)) {
    releaseHandedOut(engine);
    if (skipLoopFilter)
        engine->skipLoopFilter = true;
    const int32_t result = step(engine);
    reportError(result);
    return result;
}

} // namespace

int32_t completePicture(HevcEngine* engine) {
    releaseHandedOut(engine);
    return completeGathered(engine);
}

int32_t completePictureReportingErrors(HevcEngine* engine, bool skipLoopFilter) {
    return runReportingErrors(engine, skipLoopFilter, completeGathered);
}

void setInputCuts(HevcEngine* engine, InputCuts cuts) {
    engine->inputCuts = cuts;
}

int32_t endOfInput(HevcEngine* engine) {
    releaseHandedOut(engine);
    return endGatheredInput(engine);
}

int32_t endOfInputReportingErrors(HevcEngine* engine, bool skipLoopFilter) {
    return runReportingErrors(engine, skipLoopFilter, endGatheredInput);
}

namespace {

struct CropWindow {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

CropWindow cropOf(const AVFrame* frame) {
    CropWindow window;
    if (frame == nullptr)
        return window;
    const size_t horizontal = frame->crop_left + frame->crop_right;
    const size_t vertical = frame->crop_top + frame->crop_bottom;
    if (horizontal >= static_cast<size_t>(frame->width) ||
        vertical >= static_cast<size_t>(frame->height)) {
        window.width = frame->width;
        window.height = frame->height;
        return window;
    }
    window.left = static_cast<int>(frame->crop_left);
    window.top = static_cast<int>(frame->crop_top);
    window.width = frame->width - static_cast<int>(horizontal);
    window.height = frame->height - static_cast<int>(vertical);
    return window;
}

} // namespace

void readPictureInfo(HevcEngine* engine, PictureInfo* info) {
    const AVFrame* frame = engine->handedOut;
    const CropWindow window = cropOf(frame);
    info->strideY = frame != nullptr ? frame->linesize[0] : 0;
    info->strideU = frame != nullptr ? frame->linesize[1] : 0;
    info->strideV = frame != nullptr ? frame->linesize[2] : 0;
    info->bitDepth = 8;
    info->width = window.width;
    info->height = window.height;
    info->zero1 = 0;
    info->zero2 = 0;
    info->pictureOrderCount = frame != nullptr ? engine->handedOutPoc : 0;
    info->zero3 = 0;
    info->timestamp = 0;
}

bool lendPicture(HevcEngine* engine, LentPlanes* planes) {
    const AVFrame* frame = engine->handedOut;
    if (frame == nullptr)
        return false;
    const CropWindow window = cropOf(frame);
    planes->strideY = frame->linesize[0];
    planes->strideU = frame->linesize[1];
    planes->strideV = frame->linesize[2];
    planes->y = frame->data[0] + window.top * static_cast<ptrdiff_t>(planes->strideY) + window.left;
    planes->u = frame->data[1] + (window.top / 2) * static_cast<ptrdiff_t>(planes->strideU) +
                window.left / 2;
    planes->v = frame->data[2] + (window.top / 2) * static_cast<ptrdiff_t>(planes->strideV) +
                window.left / 2;
    return true;
}

int32_t copyPicture(HevcEngine* engine, PlaneCopyRequest* request) {
    readPictureInfo(engine, &request->info);
    const AVFrame* frame = engine->handedOut;
    if (frame == nullptr)
        return 0;
    const CropWindow window = cropOf(frame);
    const int w = window.width;
    const int h = window.height;
    const ptrdiff_t strideY = frame->linesize[0];
    const uint8_t* sourceY = frame->data[0] + window.top * strideY + window.left;
    for (int row = 0; row < h; ++row)
        std::memcpy(request->planeY + static_cast<ptrdiff_t>(row) * w, sourceY + row * strideY,
                    static_cast<size_t>(w));
    const int chromaWidth = w / 2;
    const ptrdiff_t strideU = frame->linesize[1];
    const ptrdiff_t strideV = frame->linesize[2];
    const uint8_t* sourceU = frame->data[1] + (window.top / 2) * strideU + window.left / 2;
    const uint8_t* sourceV = frame->data[2] + (window.top / 2) * strideV + window.left / 2;
    for (int row = 0; row < h / 2; ++row) {
        const ptrdiff_t destination = static_cast<ptrdiff_t>(row) * chromaWidth;
        std::memcpy(request->planeU + destination, sourceU + row * strideU,
                    static_cast<size_t>(chromaWidth));
        std::memcpy(request->planeV + destination, sourceV + row * strideV,
                    static_cast<size_t>(chromaWidth));
    }
    return w * h;
}

} // namespace oskelt
