// Drives a HevcEngine the way the decoder objects do (one NAL unit per call,
// completePicture at the end of each piece of input) and keeps every picture
// it hands out as packed 4:2:0 planes.
#ifndef OSKELT_TEST_ENGINE_HARNESS_H
#define OSKELT_TEST_ENGINE_HARNESS_H

#include <cstdint>
#include <vector>

#include "codec/HevcEngine.h"
#include "support/AnnexB.h"
#include "support/ReferenceDecoder.h"

using namespace oskelt; // the library's internal names

namespace oskelt_test {

struct DeliveredPicture {
    ReferencePicture picture; // same packed layout as the oracle's
    PictureInfo info;         // as copyPicture refreshed it
    int32_t copied = 0;       // copyPicture's result
};

struct EngineSwitches {
    bool switched = false; // use the decoder object's *ReportingErrors calls
    bool skipLoopFilter = false;
};

class EngineHarness {
public:
    EngineHarness() : engine_(createEngine()) {}
    ~EngineHarness() { destroyEngine(engine_); }
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    HevcEngine* engine() const { return engine_; }

    // One unit; a result of 1 copies the picture out.
    int32_t feed(const uint8_t* data, int32_t length, const EngineSwitches& switches = {});
    int32_t feed(const NalUnit& unit, const EngineSwitches& switches = {}) {
        return feed(unit.bytes.data(), static_cast<int32_t>(unit.bytes.size()), switches);
    }
    int32_t complete(const EngineSwitches& switches = {});

    // Every unit, then completePicture; false as soon as a call fails.
    bool feedAll(const std::vector<NalUnit>& units, const EngineSwitches& switches = {});
    // Each access unit as its own piece of input, completePicture after
    // each, as an image decoder feeding frame blocks does.
    bool feedByAccessUnit(const std::vector<NalUnit>& units, const EngineSwitches& switches = {});

    std::vector<DeliveredPicture> delivered;

private:
    void collect();

    HevcEngine* engine_;
};

// Decodes the whole stream through a fresh engine, access unit by access
// unit; fails the current test if a call fails.
std::vector<DeliveredPicture> decodeThroughEngine(const std::vector<uint8_t>& stream,
                                                  const EngineSwitches& switches = {});

} // namespace oskelt_test

#endif // OSKELT_TEST_ENGINE_HARNESS_H
