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
            if (colour_ && !sliceSeen) {
                idr = hevc::isIdr(header.type);
            }
            sliceSeen = true;
            return true;
        }
        if (!isParameterSet(header.type))
            return true;
        if (!colour_ || sliceSeen)
            setsUpFront = false;
        if (sets.size() == kMaxSetsPerFrame) {
            tooMany = true;
            return false;
        }
        sets.push_back({int32_t(unit - file_), int32_t(size)});
        return true;
    }

    bool sliceSeen = false;
    bool idr = false;
    bool setsUpFront = true;
    bool tooMany = false;
    std::vector<std::pair<int32_t, int32_t>> sets;

private:
    const uint8_t* file_;
    bool colour_;
};

} // namespace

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
    facts.firstSet = uint32_t(sets_.size());
    for (const PayloadReader* reader : {&colour, &alpha}) {
        for (const auto& set : reader->sets)
            sets_.push_back(UnitSpan{set.first, set.second});
    }
    facts.setCount = uint8_t(sets_.size() - facts.firstSet);
    facts.usable = true;
    return facts;
}

bool RestartPoints::redefines(const uint8_t* data, const FrameFacts& restart,
                              const FrameFacts& other) const {
    if (!other.usable)
        return false;
    const UnitSpan* const ownSets = sets_.data() + restart.firstSet;
    const UnitSpan* const otherSets = sets_.data() + other.firstSet;
    for (const UnitSpan* set = otherSets; set != otherSets + other.setCount; ++set) {
        bool found = false;
        for (const UnitSpan* own = ownSets; own != ownSets + restart.setCount; ++own) {
            if (own->length == set->length &&
                std::memcmp(data + own->offset, data + set->offset, size_t(set->length)) == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

int32_t RestartPoints::choose(const uint8_t* data, int32_t length, const FrameIndex& index,
                              const WalkLayout& layout, int32_t from, int32_t target,
                              int32_t engineFrames) {
    try {
        const int32_t last = engineFrames - 1; // the engine's state: after frames 0..last
        const int32_t reach = std::min(index.knownFrames(), std::max(target, last) + 1);
        if (reach > 0 && facts_.size() < size_t(reach))
            facts_.resize(size_t(reach));
        for (int32_t k = target; k > from; --k) {
            const FrameFacts& candidate = factsOf(data, length, index, layout, k);
            if (!candidate.usable || !candidate.idr || !candidate.setsUpFront)
                continue;
            // The frames whose parameter sets differ between the engine's
            // state and the one frame k first saw: those after k up to the
            // last one decoded, or those skipped on the way to k.
            const int32_t low = k <= last ? k + 1 : last + 1;
            const int32_t high = k <= last ? last : k - 1;
            bool restores = true;
            for (int32_t j = low; j <= high && restores; ++j)
                restores = redefines(data, candidate, factsOf(data, length, index, layout, j));
            if (restores)
                return k;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: decode the long way.
    }
    return from;
}

} // namespace oskelt
