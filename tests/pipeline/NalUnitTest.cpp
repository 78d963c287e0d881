// The NAL header tests and the walk over the NAL units of an Annex B span.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/H264Sps.h"
#include "pipeline/NalUnit.h"

namespace vembra {
namespace {

TEST(NalUnit, HeaderTestsLookAtTheTypeBitsOnly) {
    struct Case {
        std::uint8_t header;
        std::uint8_t type;
        bool slice;
        bool startsAccessUnit;
    };
    // Recorders write nal_ref_idc 3 (0x67, 0x65), other encoders 1 or 2 (0x27, 0x25, 0x41).
    const Case cases[] = {
        {0x67, 7, false, true},   {0x27, 7, false, true},   {0x68, 8, false, true},  {0x28, 8, false, true},
        {0x06, 6, false, true},   {0x09, 9, false, true},   {0x65, 5, true, false},  {0x25, 5, true, false},
        {0x45, 5, true, false},   {0x41, 1, true, false},   {0x21, 1, true, false},  {0x61, 1, true, false},
        {0x01, 1, true, false},   {0x02, 2, true, false},   {0x03, 3, true, false},  {0x04, 4, true, false},
        {0x0A, 10, false, false}, {0x0C, 12, false, false}, {0x0E, 14, false, true}, {0x12, 18, false, true},
        {0x13, 19, false, false}, {0x14, 20, false, false}, {0x00, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header 0x" << std::hex << int{c.header});
        EXPECT_EQ(NalType(c.header), c.type);
        EXPECT_EQ(IsSliceNal(NalType(c.header)), c.slice);
        EXPECT_EQ(StartsAccessUnit(NalType(c.header)), c.startsAccessUnit);
    }
}

TEST(NalUnit, APictureBeginsAtItsFirstSliceOrAtWhatGoesBeforeIt) {
    struct Case {
        std::vector<std::uint8_t> nal;  // header byte and what follows
        bool startsPicture;
    };
    const Case cases[] = {
        {{0x65, 0x88}, true},   // first_mb_in_slice 0: the bit string starts with 1
        {{0x25, 0x88}, true},   //
        {{0x65, 0x38}, false},  // first_mb_in_slice 3 (00100...)
        {{0x41, 0x9A}, true},   //
        {{0x21, 0x9A}, true},   //
        {{0x41, 0x1A}, false},  //
        {{0x61, 0x40}, false},  // first_mb_in_slice 1 (010)
        {{0x02, 0x80}, true},   // partition A carries the slice header
        {{0x03, 0x80}, false},  // partitions B and C do not
        {{0x04, 0x80}, false},  //
        {{0x41}, false},        // no byte after the header: nothing to tell
        {{0x67}, true},         // SPS, PPS, SEI and delimiters begin an access unit
        {{0x28, 0xEE}, true},   //
        {{0x06, 0x05}, true},   //
        {{0x09, 0xF0}, true},   //
        {{0x0B}, false},        // end of stream belongs to the picture before it
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nal 0x" << std::hex << (c.nal.empty() ? -1 : int{c.nal[0]}));
        EXPECT_EQ(StartsPicture(c.nal.data(), c.nal.size()), c.startsPicture);
    }
}

// The walk, written as "<offset of start>:<offset of header>:<size>" per NAL unit.
std::string Walk(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (const NalUnitView& nal : AnnexBNalUnits(bytes.data(), bytes.size())) {
        if (!out.empty()) out += ' ';
        out += std::to_string(nal.start - bytes.data()) + ":" + std::to_string(nal.data - bytes.data()) +
               ":" + std::to_string(nal.size);
    }
    return out;
}

TEST(NalUnit, WalkFindsUnitsAfterThreeAndFourByteStartCodesAndSkipsPadding) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"one unit, 4-byte start code", {0, 0, 0, 1, 0x67, 0x42, 0x11}, "0:4:3"},
        {"recorder unit: zero padding to 4 bytes", {0, 0, 0, 1, 0x41, 0x9A, 0x07, 0}, "0:4:3"},
        {"access unit: 3-byte start codes inside",
         {0, 0,    0,    1,    0x67, 0x42, 0, 0,    1,    0x68, 0xCE, 0, 0,
          1, 0x06, 0x05, 0x80, 0,    0,    1, 0x65, 0x88, 0x84, 0,    0},
         "0:4:2 6:9:2 11:14:3 17:20:3"},
        {"padding between units goes with the next start code",
         {0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 0, 0, 0, 1, 0x65, 0x38},
         "0:4:2 6:13:2"},
        {"a zero inside a unit stays", {0, 0, 1, 0x41, 0x00, 0x03, 0x00, 0x01, 0x7F}, "0:3:6"},
        {"bytes before the first start code are no unit", {0x12, 0x34, 0, 0, 1, 0x09, 0xF0}, "2:5:2"},
        {"a start code with only zeros after it", {0, 0, 0, 1, 0, 0, 0, 0}, ""},
        {"an empty unit between two", {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0, 0, 0, 1, 0x68, 0xCE}, "0:3:2 8:12:2"},
        {"a start code at the very end", {0, 0, 1, 0x41, 0x9A, 0, 0, 1}, "0:3:2"},
        {"no start code", {0x65, 0x88, 0x84, 0x00, 0x00, 0x02}, ""},
        {"empty span", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(c.bytes), c.expected) << c.what;
    EXPECT_TRUE(AnnexBNalUnits(nullptr, 10).begin() == AnnexBNalUnits(nullptr, 10).end());
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return v;
}

// Parameter sets as libx264 writes them: baseline with emulation prevention bytes inside,
// baseline cropped from 1088 to 1080 lines, high profile (chroma fields) cropped to 200.
TEST(SpsPictureSize, RealParameterSetsGiveTheirPictureSize) {
    struct Case {
        const char* hex;
        int width, height;
    };
    for (const Case& c : {Case{"6742c00dda0507e840000003004000000523c50aa8", 320, 240},
                          Case{"6742c028da01e0089f961000000300100000030328f1832a", 1920, 1080},
                          Case{"6764000cacd94161bf97011000000300100000030140f1429960", 352, 200}}) {
        SCOPED_TRACE(c.hex);
        const auto sps = FromHex(c.hex);
        const auto size = ParseSpsPictureSize(sps.data(), sps.size());
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        // Cut short before its size fields, it is refused rather than guessed.
        EXPECT_FALSE(ParseSpsPictureSize(sps.data(), 6).has_value());
    }
    // Not an SPS (a PPS header), and an SPS of a profile H.264 does not define.
    const auto pps = FromHex("68ce3880");
    EXPECT_FALSE(ParseSpsPictureSize(pps.data(), pps.size()).has_value());
    const auto odd = FromHex("6788c00dda0507e840000003004000000523c50aa8");
    EXPECT_FALSE(ParseSpsPictureSize(odd.data(), odd.size()).has_value());
}

}  // namespace
}  // namespace vembra
