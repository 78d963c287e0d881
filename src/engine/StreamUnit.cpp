#include "engine/StreamUnit.h"

#include "pipeline/FrameDesc.h"

namespace vembra {

namespace {
// NAL header bytes (nal_ref_idc and type) the recorder's encoder produces.
constexpr std::uint8_t kNalIdr = 0x65;
constexpr std::uint8_t kNalSps = 0x67;
constexpr std::uint8_t kNalPps = 0x68;
constexpr std::uint8_t kNalSliceRef = 0x61;
constexpr std::uint8_t kNalSliceNonRef = 0x41;
constexpr std::uint8_t kNalSei = 0x06;
}  // namespace

std::uint32_t ClassifyUnit(std::uint8_t kind, std::uint8_t nal, bool atUnitStart) {
    switch (kind) {
        case kUnitVideo:
            switch (nal) {
                case kNalIdr:
                case kNalSps:
                case kNalPps:
                    return kFrameKey;
                case kNalSliceRef:
                case kNalSliceNonRef:
                    return kFrameDelta;
                case kNalSei:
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
