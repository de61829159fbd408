// Picture order counts across pictures: the MSB follows the LSB through its
// wrap in both directions, and a stream that drives the count past 32 bits
// wraps it instead of overflowing (the sanitizer build aborts on signed
// overflow).
#include <gtest/gtest.h>

#include <cstdint>

#include "base/HevcNal.h"
#include "codec/HevcSliceHeader.h"

namespace {

constexpr uint8_t kIdr = oskelt::hevc::kIdrWRadl;
constexpr uint8_t kTrailR = 1;

TEST(PocCounter, FollowsTheLsbThroughItsWrap) {
    oskelt::hevc::PocCounter counter;
    EXPECT_EQ(counter.derive(kIdr, 0, 0, 4), 0);
    // 16 LSB values: 1..15, then 0 and 1 again count on to 17.
    for (int32_t poc = 1; poc <= 17; ++poc)
        EXPECT_EQ(counter.derive(kTrailR, 0, uint32_t(poc % 16), 4), poc);
    // Backwards across the wrap: LSB 14 after 1 is a picture before 16.
    EXPECT_EQ(counter.derive(kTrailR, 0, 14, 4), 14);
}

TEST(PocCounter, AlternatingExtremesWrapInsteadOfOverflowing) {
    // LSBs 0 and 2^15 with 16-bit LSBs: every picture counts half a wrap
    // forward, so after 2^16 pictures the count has passed 2^31.
    oskelt::hevc::PocCounter counter;
    int32_t previous = counter.derive(kIdr, 0, 0, 16);
    for (uint32_t i = 1; i <= 3 * 65536; ++i) {
        const int32_t poc = counter.derive(kTrailR, 0, (i % 2) * 32768, 16);
        EXPECT_EQ(uint32_t(poc) - uint32_t(previous), 32768u) << "picture " << i;
        if (uint32_t(poc) - uint32_t(previous) != 32768u)
            break;
        previous = poc;
    }
}

TEST(PocCounter, EndOfSequenceRestartsAtACra) {
    oskelt::hevc::PocCounter counter;
    counter.derive(kIdr, 0, 0, 8);
    EXPECT_EQ(counter.derive(kTrailR, 0, 200, 8), -56); // nearer below the wrap
    counter.endOfSequence();
    EXPECT_EQ(counter.derive(oskelt::hevc::kCraNut, 0, 7, 8), 7);
}

} // namespace
