#include "image/RestartPoints.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/HevcNal.h"
#include "base/NalSplitter.h"
#include "format/BlockStep.h"

namespace oskelt {
namespace {

// More parameter sets than this in one frame: the frame is never skipped
// over nor restarted from (and what is kept of it stays small).
constexpr size_t kMaxSetsPerFrame = 16;

bool isParameterSet(uint8_t type) {
    return type == hevc::kVps || type == hevc::kSps || type == hevc::kPps;
}

bool isRasl(uint8_t type) {
    return type == 8 || type == hevc::kRaslR;
}

// Reads the first fields of a picture parameter set's payload (after the
// NAL header), enough to see output_flag_present_flag: two Exp-Golomb
// numbers, then dependent_slice_segments_enabled_flag and the flag itself.
// Emulation prevention bytes are skipped. Unreadable counts as present.
class PpsStartReader {
public:
    PpsStartReader(const uint8_t* payload, size_t size) : payload_(payload), size_(size) {}

    bool outputFlagPresent() {
        if (!skipExpGolomb() || !skipExpGolomb())
            return true;
        bit(); // dependent_slice_segments_enabled_flag
        const int flag = bit();
        return flag != 0;
    }

private:
    // 0 or 1, or -1 past the end.
    int bit() {
        if (bitsLeft_ == 0) {
            if (next_ >= size_)
                return -1;
            if (zeros_ >= 2 && payload_[next_] == 3) {
                zeros_ = 0;
                if (++next_ >= size_)
                    return -1;
            }
            current_ = payload_[next_++];
            zeros_ = current_ == 0 ? zeros_ + 1 : 0;
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        return (current_ >> bitsLeft_) & 1;
    }

    bool skipExpGolomb() {
        int zeros = 0;
        for (;;) {
            const int b = bit();
            if (b < 0 || zeros > 31)
                return false;
            if (b == 1)
                break;
            ++zeros;
        }
        for (int i = 0; i < zeros; ++i) {
            if (bit() < 0)
                return false;
        }
        return true;
    }

    const uint8_t* payload_;
    size_t size_;
    size_t next_ = 0;
    uint8_t current_ = 0;
    int bitsLeft_ = 0;
    int zeros_ = 0;
};

// Reads the NAL unit headers of one payload, as the decoder object will
// cut it.
class PayloadReader final : public UnitVisitor {
public:
    PayloadReader(const uint8_t* file, bool colour) : file_(file), colour_(colour) {}

    bool visitUnit(const uint8_t* unit, int32_t length) override {
        const size_t size = hevc::lengthBeforeStartCode(unit, size_t(length));
        hevc::NalHeader header;
        // The engine passes over units of other layers and units it can't
        // read a header of; so does this.
        if (!hevc::parseNalHeader(unit, size, &header) || header.layerId != 0)
            return true;
        if (hevc::isCodedSlice(header.type)) {
            if (!sliceSeen) {
                if (colour_)
                    idr = hevc::isIdr(header.type);
                rasl = isRasl(header.type);
            }
            sliceSeen = true;
            return true;
        }
        if (!isParameterSet(header.type))
            return true;
        if (!colour_ || sliceSeen)
            setsUpFront = false;
        if (header.type == hevc::kPps &&
            PpsStartReader(unit + hevc::kNalHeaderSize, size - hevc::kNalHeaderSize)
                .outputFlagPresent())
            outputFlag = true;
        if (sets.size() == kMaxSetsPerFrame) {
            tooMany = true;
            return false;
        }
        sets.push_back({int32_t(unit - file_), int32_t(size)});
        return true;
    }

    bool sliceSeen = false;
    bool idr = false;
    bool rasl = false;
    bool outputFlag = false;
    bool setsUpFront = true;
    bool tooMany = false;
    std::vector<std::pair<int32_t, int32_t>> sets;

private:
    const uint8_t* file_;
    bool colour_;
};

} // namespace

class RestartPoints::SetUnion {
public:
    SetUnion(const uint8_t* data, const std::vector<UnitSpan>& sets) : data_(data), sets_(sets) {}

    // Adds a frame's sets; an unusable frame, or one set too many, makes
    // the union one that no frame restores.
    void add(const FrameFacts& frame) {
        if (full_)
            return;
        if (!frame.usable) {
            full_ = true;
            return;
        }
        for (uint32_t i = frame.firstSet; i != frame.firstSet + frame.setCount; ++i) {
            const UnitSpan& set = sets_[i];
            if (contains(set))
                continue;
            if (count_ == kMaxSetsPerFrame) {
                full_ = true;
                return;
            }
            members_[count_++] = set;
        }
    }

    bool full() const { return full_; }
    size_t count() const { return count_; }
    const UnitSpan& member(size_t i) const { return members_[i]; }

    bool same(const UnitSpan& a, const UnitSpan& b) const {
        return a.length == b.length &&
               std::memcmp(data_ + a.offset, data_ + b.offset, size_t(a.length)) == 0;
    }

private:
    bool contains(const UnitSpan& set) const {
        for (size_t i = 0; i < count_; ++i) {
            if (same(members_[i], set))
                return true;
        }
        return false;
    }

    const uint8_t* data_;
    const std::vector<UnitSpan>& sets_;
    UnitSpan members_[kMaxSetsPerFrame] = {};
    size_t count_ = 0;
    bool full_ = false;
};

const RestartPoints::FrameFacts& RestartPoints::factsOf(const uint8_t* data, int32_t length,
                                                        const FrameIndex& index,
                                                        const WalkLayout& layout, int32_t frame) {
    static const FrameFacts unusable{};
    // facts_ is sized by choose(), so references stay valid meanwhile.
    if (frame < 0 || frame >= index.knownFrames() || size_t(frame) >= facts_.size())
        return unusable;
    FrameFacts& facts = facts_[size_t(frame)];
    if (facts.read)
        return facts;
    facts.read = true;

    BlockStep step;
    const int32_t offset = index.frame(frame).offset;
    if (stepBlock(data, length, offset, layout.hasAlpha, layout.animated, &step) != Result::kOk ||
        step.kind != BlockKind::Frame)
        return facts;
    PayloadReader colour(data, true);
    splitUnits(data + offset + step.headerLength, int32_t(step.payloadLength), colour);
    PayloadReader alpha(data, false);
    if (layout.hasAlpha) {
        const int32_t alphaOffset = offset + int32_t(step.headerLength + step.payloadLength);
        splitUnits(data + alphaOffset + step.alphaHeaderLength, int32_t(step.alphaPayloadLength),
                   alpha);
    }
    if (colour.tooMany || alpha.tooMany ||
        colour.sets.size() + alpha.sets.size() > kMaxSetsPerFrame)
        return facts;
    facts.idr = colour.idr;
    facts.setsUpFront = colour.setsUpFront && alpha.sets.empty();
    facts.pictures = uint8_t(int(colour.sliceSeen) + int(alpha.sliceSeen));
    facts.countable = !colour.rasl && !alpha.rasl && !colour.outputFlag && !alpha.outputFlag;
    facts.firstSet = uint32_t(sets_.size());
    for (const PayloadReader* reader : {&colour, &alpha}) {
        for (const auto& set : reader->sets)
            sets_.push_back(UnitSpan{set.first, set.second});
    }
    facts.setCount = uint8_t(sets_.size() - facts.firstSet);
    facts.usable = true;
    return facts;
}

bool RestartPoints::restores(const FrameFacts& restart, const SetUnion& between) const {
    if (between.full())
        return false;
    const UnitSpan* const own = sets_.data() + restart.firstSet;
    for (size_t i = 0; i < between.count(); ++i) {
        const UnitSpan* const end = own + restart.setCount;
        if (std::find_if(own, end, [&](const UnitSpan& set) {
                return between.same(set, between.member(i));
            }) == end)
            return false;
    }
    return true;
}

bool RestartPoints::picturesBefore(const uint8_t* data, int32_t length, const FrameIndex& index,
                                   const WalkLayout& layout, int32_t frame, int32_t* count) {
    // Counted once per file, from frame 0 on as far as a request reaches.
    while (!countStopped_ && int32_t(picturesBefore_.size()) <= frame) {
        const int32_t next = int32_t(picturesBefore_.size()) - 1;
        const FrameFacts& facts = factsOf(data, length, index, layout, next);
        if (!facts.usable || !facts.countable) {
            countStopped_ = true;
            break;
        }
        picturesBefore_.push_back(picturesBefore_.back() + facts.pictures);
    }
    if (int32_t(picturesBefore_.size()) <= frame)
        return false;
    *count = picturesBefore_[size_t(frame)];
    return true;
}

bool RestartPoints::isRestartPoint(const uint8_t* data, int32_t length, const FrameIndex& index,
                                   const WalkLayout& layout, int32_t frame, const SetUnion& between,
                                   int32_t* before) {
    const FrameFacts& candidate = factsOf(data, length, index, layout, frame);
    return candidate.usable && candidate.idr && candidate.setsUpFront &&
           restores(candidate, between) &&
           picturesBefore(data, length, index, layout, frame, before);
}

RestartChoice RestartPoints::choose(const uint8_t* data, int32_t length, const FrameIndex& index,
                                    const WalkLayout& layout, int32_t from, int32_t target,
                                    int32_t framesInEngine) {
    const RestartChoice none{from, 0};
    try {
        const int32_t last = framesInEngine - 1; // the engine's state: after frames 0..last
        const int32_t reach = std::min(index.knownFrames(), std::max(target, last) + 1);
        if (reach > 0 && facts_.size() < size_t(reach))
            facts_.resize(size_t(reach));
        RestartChoice found = none;
        // Ahead of the engine's state: frame k follows the frames skipped on
        // the way to it, last + 1 .. k - 1, a set that grows with k. The
        // latest candidate that restores them wins.
        SetUnion skipped(data, sets_);
        // Decoding on in order (from == target) reads nothing.
        for (int32_t k = last + 1; k <= target && !skipped.full(); ++k) {
            int32_t before = 0;
            if (k > from && isRestartPoint(data, length, index, layout, k, skipped, &before))
                found = RestartChoice{k, before};
            if (k < target)
                skipped.add(factsOf(data, length, index, layout, k));
        }
        if (found.frame != from)
            return found;
        // At or behind it: frame k must restore what frames k + 1 .. last
        // defined, a set that grows as k goes back.
        SetUnion passed(data, sets_);
        const int32_t newest = std::min(target, last);
        if (newest <= from)
            return none;
        for (int32_t j = newest + 1; j <= last && !passed.full(); ++j)
            passed.add(factsOf(data, length, index, layout, j));
        for (int32_t k = newest; k > from && !passed.full(); --k) {
            int32_t before = 0;
            if (isRestartPoint(data, length, index, layout, k, passed, &before))
                return RestartChoice{k, before};
            passed.add(factsOf(data, length, index, layout, k));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: decode the long way.
    }
    return none;
}

} // namespace oskelt
