#pragma once
// The units of a channel's chunk stream. Every unit starts at a 4-byte aligned offset of
// the channel's accumulated stream with the bytes 00 00 00 N (N below 5) and runs up to the
// next such start code; units continue across chunk boundaries.
//
//   N = 0  filler                  dropped
//   N = 1  H.264 NAL unit          by nal_unit_type (the low five bits of the header byte):
//                                  key frame (IDR 5, SPS 7, PPS 8) or delta frame (slice 1,
//                                  SEI 6); other NAL types dropped. The NAL units of one
//                                  picture (parameter sets, SEI, every slice) are grouped
//                                  into one access unit before they are queued.
//   N = 2  audio frame             to the audio queue
//   N = 3  time record             16 digit bytes: a 64-bit microsecond stream clock
//   N = 4  engine-data record      hexadecimal text

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pipeline/NalUnit.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether the four bytes at p are a unit start code 00 00 00 N with N below 5. One load
// and one test for the common case: this runs at every fourth byte of the stream.
inline bool IsStartCode(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        return word < 0x05000000u && (word & 0x00FFFFFFu) == 0;
    } else {
        return word < 5u;
    }
}

// The first position p + 4k below limit that holds a start code, or limit. Tests 16 bytes
// (four positions) at a time: at most positions the first three bytes are not all zero.
inline std::uint8_t* FindStartCode(std::uint8_t* p, const std::uint8_t* limit) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; p + 16 <= limit; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto z = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        // Bit 4k set when bytes 4k, 4k+1 and 4k+2 are all zero.
        if ((z & (z >> 1) & (z >> 2) & 0x1111u) == 0) continue;
        for (int k = 0; k < 16; k += 4) {
            if (IsStartCode(p + k)) return p + k;
        }
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kLow3 = 0x00FFFFFF00FFFFFFull;
        auto zeroHalf = [](std::uint64_t x) { return (x & 0xFFFFFFFFu) == 0 || (x >> 32) == 0; };
        for (; p + 16 <= limit; p += 16) {
            std::uint64_t a, b;
            std::memcpy(&a, p, sizeof a);
            std::memcpy(&b, p + 8, sizeof b);
            if (!zeroHalf(a & kLow3) && !zeroHalf(b & kLow3)) continue;
            for (int k = 0; k < 16; k += 4) {
                if (IsStartCode(p + k)) return p + k;
            }
        }
    }
#endif
    for (; p < limit; p += 4) {
        if (IsStartCode(p)) return p;
    }
    return const_cast<std::uint8_t*>(limit);
}

// Whether a queued H.264 NAL unit (header byte `header`, followed by `next`) belongs to
// the access unit before it rather than beginning the next picture. afterSlice: that
// access unit already holds a slice. A slice continues a picture unless it is the first
// slice of the next one (first_mb_in_slice 0: its exp-Golomb code is the single bit 1);
// parameter sets and SEI lead the picture that follows them.
bool ContinuesAccessUnit(bool afterSlice, std::uint8_t header, std::uint8_t next);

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
