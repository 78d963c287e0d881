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
    const std::array<Case, 18> cases{{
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
        // Other encoders' nal_ref_idc: only the unit type counts.
        {1, 0x25, false, kFrameKey},
        {1, 0x27, false, kFrameKey},
        {1, 0x28, false, kFrameKey},
        {1, 0x21, false, kFrameDelta},
        {1, 0x01, false, kFrameDelta},  // a slice no picture refers to
        {1, 0xE5, false, kFrameNone},   // forbidden bit set: damaged
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyUnit(c.kind, c.nal, c.atStart), c.type)
            << "kind " << int(c.kind) << " nal " << int(c.nal) << " atStart " << c.atStart;
    }
}

TEST(StreamUnit, AccessUnitsEndAtTheFirstSliceOfTheNextPictureOrItsLeadingUnits) {
    struct Case {
        bool afterSlice;
        std::uint8_t header, next;
        bool continues;
    };
    const std::array<Case, 10> cases{{
        {true, 0x41, 0x9A, false},   // first_mb_in_slice 0: the next picture
        {true, 0x41, 0x1A, true},    // a later slice of the same picture
        {true, 0x25, 0x1A, true},    // the same with nal_ref_idc 1
        {false, 0x65, 0x88, true},   // the first slice after the parameter sets
        {false, 0x68, 0xCE, true},   // PPS after SPS
        {false, 0x06, 0x05, true},   // SEI after the parameter sets
        {true, 0x67, 0x42, false},   // parameter sets lead the next picture
        {true, 0x06, 0x05, false},   // and so does SEI
        {true, 0x09, 0xF0, false},   // an access unit delimiter is never part of a picture here
        {false, 0x0C, 0xFF, false},  // filler data ends it too
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(ContinuesAccessUnit(c.afterSlice, c.header, c.next), c.continues)
            << "after slice " << c.afterSlice << " header " << int(c.header) << " next " << int(c.next);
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
