/*
 * Classifies H.264 NAL units for the splitter, decides how they group into access units, and
 * converts time-record units to and from their 64-bit microsecond clock at four bits per digit
 * byte.
 */
#include "engine/StreamUnit.h"

#include "pipeline/FrameDesc.h"

namespace vembra {

namespace {
// forbidden_zero_bit of the NAL header: set only in damaged data.
constexpr std::uint8_t kNalForbiddenBit = 0x80;
}  // namespace

bool ContinuesAccessUnit(bool afterSlice, std::uint8_t header, std::uint8_t next) {
    const std::uint8_t type = NalType(header);
    switch (type) {
        case kNalSlice:
        case kNalIdrSlice:
            // Before any slice, a slice always continues the unit; after one, it continues only if
            // it is not the first slice of a new picture.
            return !afterSlice || !IsFirstSliceOfPicture(type, next);
        case kNalSei:
        case kNalSps:
        case kNalPps:
            // Parameter sets and SEI join the access unit only before its first slice; after a
            // slice they begin the next picture.
            return !afterSlice;
        default:
            return false;
    }
}

std::uint32_t ClassifyUnit(std::uint8_t kind, std::uint8_t nal, bool atUnitStart) {
    switch (kind) {
        case kUnitVideo:
            // Encoders differ in the nal_ref_idc they write (0x65 or 0x25 for an IDR slice):
            // only the unit type counts.
            if ((nal & kNalForbiddenBit) != 0) return kFrameNone;
            switch (NalType(nal)) {
                case kNalIdrSlice:
                case kNalSps:
                case kNalPps:
                    return kFrameKey;
                case kNalSlice:
                    return kFrameDelta;
                case kNalSei:
                    // Outside a unit's start, SEI travels with the delta frames.
                    return atUnitStart ? kFrameNone : kFrameDelta;
                default:
                    return kFrameNone;
            }
        case kUnitTime:
            return kFrameTime;
        case kUnitEngineData:
            return kFrameEngineData;
        default:  // filler; audio goes its own way
            return kFrameNone;
    }
}

std::int64_t DecodeTimeRecord(const std::uint8_t* unit) {
    std::uint64_t v = 0;
    // The 16 digit bytes give 16 nibbles, or 64 bits. For example, fourteen '0' bytes followed by
    // '1','0' decode to 16.
    for (std::size_t i = kStartCodeSize; i < kTimeRecordSize; ++i) v = (v << 4) | (unit[i] & 0x0Fu);
    return static_cast<std::int64_t>(v);
}

void EncodeTimeRecord(std::uint8_t* unit, std::int64_t microseconds) {
    unit[0] = unit[1] = unit[2] = 0;
    unit[3] = kUnitTime;
    const auto v = static_cast<std::uint64_t>(microseconds);
    for (std::size_t i = 0; i < 16; ++i) {
        unit[kStartCodeSize + i] = static_cast<std::uint8_t>('0' + ((v >> (60 - 4 * i)) & 0x0Fu));
    }
}

}  // namespace vembra
