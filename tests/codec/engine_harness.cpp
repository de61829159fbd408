/*
 * Passes NAL units to one engine and copies a picture out whenever a call returns 1. Feeding and
 * completing both do this at once, before another engine call is made, so the list of delivered
 * pictures keeps the order in which the engine handed them out. The functions that take many units
 * build on these two and stop at the first negative result.
 */
#include "engine_harness.h"

#include <gtest/gtest.h>

namespace oskelt_test {

// skipLoopFilter has an effect only when switched is set; the plain calls don't receive it.
int32_t EngineHarness::feed(const uint8_t* data, int32_t length, const EngineSwitches& switches) {
    const int32_t result = switches.switched ? decodeUnitReportingErrors(engine_, data, length,
                                                                         switches.skipLoopFilter)
                                             : decodeUnit(engine_, data, length);
    if (result == 1)
        collect();
    return result;
}

int32_t EngineHarness::complete(const EngineSwitches& switches) {
    const int32_t result = switches.switched
                               ? completePictureReportingErrors(engine_, switches.skipLoopFilter)
                               : completePicture(engine_);
    if (result == 1)
        collect();
    return result;
}

bool EngineHarness::feedAll(const std::vector<NalUnit>& units, const EngineSwitches& switches) {
    for (const NalUnit& unit : units) {
        if (feed(unit, switches) < 0)
            return false;
    }
    return complete(switches) >= 0;
}

bool EngineHarness::feedByAccessUnit(const std::vector<NalUnit>& units,
                                     const EngineSwitches& switches) {
    for (const std::vector<NalUnit>& group : splitAccessUnits(units)) {
        if (!feedAll(group, switches))
            return false;
    }
    return true;
}

// The size is read first because the buffer and the U and V positions depend on it.
void EngineHarness::collect() {
    DeliveredPicture out;
    PictureInfo info{};
    readPictureInfo(engine_, &info);
    out.picture.width = info.width;
    out.picture.height = info.height;
    out.picture.planes.assign(out.picture.lumaSize() + 2 * out.picture.chromaSize(), 0);
    PlaneCopyRequest request{};
    request.planeY = out.picture.planes.data();
    request.planeU = request.planeY + out.picture.lumaSize();
    request.planeV = request.planeU + out.picture.chromaSize();
    out.copied = copyPicture(engine_, &request);
    out.info = request.info;
    delivered.push_back(std::move(out));
}

std::vector<DeliveredPicture> decodeThroughEngine(const std::vector<uint8_t>& stream,
                                                  const EngineSwitches& switches) {
    EngineHarness harness;
    EXPECT_NE(harness.engine(), nullptr);
    // The expectation above records a failure but doesn't return, so a null engine has to be
    // caught here.
    if (harness.engine() == nullptr)
        return {};
    EXPECT_TRUE(harness.feedByAccessUnit(splitAnnexB(stream), switches));
    // delivered is a member, so without std::move every picture would be copied.
    return std::move(harness.delivered);
}

} // namespace oskelt_test
