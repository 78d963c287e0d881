#include <gtest/gtest.h>

#include <array>

#include "engine/StreamUnit.h"
#include "pipeline/FrameDesc.h"

namespace vembra {
namespace {

TEST(StreamUnit, ClassifiesByKindAndNalHeader) {
    struct Case {
        std::uint8_t kind, nal;
        bool atStart;
        std::uint32_t type;
    };
    const std::array<Case, 13> cases{{
        {0, 0x00, false, kFrameNone},  // filler
        {1, 0x65, true, kFrameKey},    // IDR
        {1, 0x67, false, kFrameKey},   // SPS
        {1, 0x68, false, kFrameKey},   // PPS
        {1, 0x41, false, kFrameDelta},
        {1, 0x61, true, kFrameDelta},
        {1, 0x06, false, kFrameDelta},  // SEI inside the stream
        {1, 0x06, true, kFrameNone},    // SEI as the first unit after a reset
        {1, 0x09, false, kFrameNone},   // access unit delimiter and the like
        {2, 0x41, false, kFrameNone},   // audio goes to its own queue
        {3, 0x30, false, kFrameTime},
        {4, 0x33, false, kFrameEngineData},
        {1, 0x01, false, kFrameNone},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyUnit(c.kind, c.nal, c.atStart), c.type)
            << "kind " << int(c.kind) << " nal " << int(c.nal) << " atStart " << c.atStart;
    }
}

TEST(StreamUnit, TimeRecordRoundTripsAndUsesLowNibblesOnly) {
    std::array<std::uint8_t, kTimeRecordSize> unit{};
    const std::int64_t t = 0x0123456789ABCDEFLL;
    EncodeTimeRecord(unit.data(), t);
    EXPECT_TRUE(IsStartCode(unit.data()));
    for (std::size_t i = 4; i < unit.size(); ++i) EXPECT_NE(unit[i], 0);  // never a false start code
    EXPECT_EQ(DecodeTimeRecord(unit.data()), t);
    // Only the low four bits of each digit byte count.
    unit[19] = 0xF3;
    EXPECT_EQ(DecodeTimeRecord(unit.data()), (t & ~0xFLL) | 3);
    EXPECT_FALSE(IsStartCode(std::array<std::uint8_t, 4>{0, 0, 0, 5}.data()));
    EXPECT_FALSE(IsStartCode(std::array<std::uint8_t, 4>{0, 0, 1, 1}.data()));
}

}  // namespace
}  // namespace vembra
