#pragma once
// The units of a channel's chunk stream. Every unit starts at a 4-byte aligned offset of
// the channel's accumulated stream with the bytes 00 00 00 N (N below 5) and runs up to the
// next such start code; units continue across chunk boundaries.
//
//   N = 0  filler                  dropped
//   N = 1  H.264 NAL unit          key frame (IDR 0x65, SPS 0x67, PPS 0x68) or delta frame
//                                  (0x41, 0x61, SEI 0x06); other NAL types dropped
//   N = 2  audio frame             to the audio queue
//   N = 3  time record             16 digit bytes: a 64-bit microsecond stream clock
//   N = 4  engine-data record      hexadecimal text

#include <cstddef>
#include <cstdint>

namespace vembra {

enum StreamUnitKind : std::uint8_t {
    kUnitFiller = 0,
    kUnitVideo = 1,
    kUnitAudio = 2,
    kUnitTime = 3,
    kUnitEngineData = 4,
};

inline constexpr std::size_t kStartCodeSize = 4;
// Start code plus the 16 digit bytes of a time record.
inline constexpr std::size_t kTimeRecordSize = 20;

// Trailer fields the splitter reads that the card layout does not name.
inline constexpr std::size_t kTrailerFrameRateOffset = 20;  // byte: frames per second
inline constexpr std::size_t kTrailerNoVideoOffset = 24;    // byte: non-zero = no picture in this chunk

// Whether the four bytes at p are a unit start code 00 00 00 N with N below 5.
inline bool IsStartCode(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] < 5;
}

// The frame type of a unit. nal: the byte after a kind-1 start code. atUnitStart: the
// start code lies exactly where the splitter's current unit starts (the first unit after
// a reset), where a supplemental enhancement information unit is dropped.
std::uint32_t ClassifyUnit(std::uint8_t kind, std::uint8_t nal, bool atUnitStart);

// The 64-bit stream clock of a time record unit (start code included): the low four bits
// of bytes 4..19, most significant first. Needs kTimeRecordSize bytes.
std::int64_t DecodeTimeRecord(const std::uint8_t* unit);
// Writes a time record unit of kTimeRecordSize bytes; digits are '0' + nibble, as a
// recorder writes them (no zero bytes, so no false start codes).
void EncodeTimeRecord(std::uint8_t* unit, std::int64_t microseconds);

}  // namespace vembra
