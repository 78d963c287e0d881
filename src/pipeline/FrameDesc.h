#pragma once
// The frame descriptor: the fixed-size record that moves between the reader, the frame
// queues and the decoders. Always copied by value; the bytes it points at stay where the
// producer wrote them.

#include <cstdint>

namespace vembra {

// Values of FrameDesc::type.
enum FrameType : std::uint32_t {
    kFrameNone = 0,         // never queued by the video queue
    kFrameEnd = 1,          // the reader reached the end of the recordings
    kFrameNoVideo = 2,      // the channel's camera stopped here: no bytes, never counted as ring bytes
    kFrameKey = 17,         // H.264 access unit with an IDR slice or parameter sets
    kFrameDelta = 18,       // H.264 access unit of non-IDR slices
    kFrameTime = 20,        // time record: 64-bit microsecond stream clock
    kFrameHeldTime = 21,    // held time record; never counted as ring bytes
    kFrameEngineData = 22,  // engine-data record in hexadecimal text
    kFrameAudio = 64,       // audio frame (audio queue only)
    kFrameTrailer = 99,     // 512-byte chunk trailer, stored outside the ring
};

// Bits of FrameDesc::flags.
// On a key frame: the delta frames of its GOP are queued after it. From speed 2 on the reader
// leaves a GOP's delta frames out when the channel decodes key frames only.
inline constexpr std::uint32_t kFrameDeltasFollow = 1;

struct FrameDesc;
// Whether a queued frame's bytes lie in the queue's ring (trailers live in the record store;
// held time records and camera-loss markers have no bytes the ring must keep).
inline bool OccupiesRing(const FrameDesc& d);

struct FrameDesc {
    std::uint8_t* data = nullptr;  // frame bytes: in the queue's ring; for type 99 in the record store
    std::uint32_t size = 0;        // bytes
    std::uint32_t type = kFrameNone;
    std::int32_t rate = 0;       // stream frames per second; type 99: first G-sensor sample index
    double speed = 0.0;          // playback speed when read; negative when read for backward play
    std::int32_t time = 0;       // recording clock, whole seconds
    std::uint32_t clockLow = 0;  // low half of the frame's microsecond clock (set by the decoder)
    std::int32_t position = 0;   // producer's position stamp (chunk sequence)
    std::int32_t channel = -1;   // 0..7, -1 for none
    std::int64_t clock = 0;      // presentation clock, microseconds
    std::uint32_t flags = 0;     // kFrame... bits above
};

inline bool OccupiesRing(const FrameDesc& d) {
    return d.type != kFrameTrailer && d.type != kFrameHeldTime && d.type != kFrameNoVideo;
}

}  // namespace vembra
