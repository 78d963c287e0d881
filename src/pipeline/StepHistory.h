#pragma once
// The pictures around the one shown while a reviewer steps through a channel: those shown
// by steps back, those shown by steps forward and those decoded ahead of steps forward, as
// one run of consecutive pictures in stream order.
//
// A step forward after steps back would otherwise wait for the reader to go forwards again
// and for the decoder to decode the picture's GOP from its key frame (up to a GOP of
// pictures on every channel); with the run it shows the next picture at once, and the
// decoder catches up behind it. Each picture is added next to the one it follows or
// precedes in the stream, so the run never has a hole: what is added next to neither end
// starts a new run. Decoder thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pipeline/FrameDesc.h"

namespace vembra {

class StepHistory {
public:
    // Decoded bytes held per channel (17 pictures of 1280x720, 8 of 1920x1080) ...
    static constexpr std::size_t kBytesLimit = 24u << 20;
    // ... but never fewer pictures than this: the one shown and two decoded ahead of it.
    static constexpr std::size_t kMinPictures = 3;

    struct Picture {
        std::int64_t clock = 0;         // its stream clock (µs)
        FrameDesc d;                    // its frame's descriptor, no bytes
        std::vector<std::uint8_t> yuv;  // planar YUV 4:2:0, w x h
        int w = 0, h = 0;
    };

    explicit StepHistory(std::size_t bytesLimit = kBytesLimit) : m_bytesLimit(bytesLimit) {}

    // A buffer for the next picture to add (a released one when there is one).
    std::vector<std::uint8_t> TakeBuffer();
    // Adds p, the picture right after `before` in the stream (nothing when p is in the run).
    // When `before` is not the last of the run (nor the run empty), the run starts over with
    // p. Over the byte limit the run's first pictures go.
    void AddAfter(Picture&& p, std::int64_t before);
    // Adds p, the picture right before `after`; the same for the run's first picture, and
    // over the limit its last pictures go.
    void AddBefore(Picture&& p, std::int64_t after);
    // The picture after the one of clock `shown` in the run; null when `shown` is not in the
    // run or is its last.
    const Picture* After(std::int64_t shown) const;
    // Pictures of the run after the one of clock `shown` (0 when it is not in the run).
    int CountAfter(std::int64_t shown) const;
    bool Contains(std::int64_t clock) const { return Find(clock) >= 0; }
    bool Empty() const { return m_run.empty(); }
    std::int64_t LastClock() const { return m_run.empty() ? 0 : m_run.back().clock; }
    std::int64_t FirstClock() const { return m_run.empty() ? 0 : m_run.front().clock; }
    std::size_t Bytes() const { return m_bytes; }
    // Forgets the run (its buffers are kept for reuse).
    void Clear();

private:
    int Find(std::int64_t clock) const;
    // Adds p next to the picture of clock `neighbour`: after it at the run's end, or before it.
    void Add(Picture&& p, std::int64_t neighbour, bool atEnd);
    void StartOver();
    void Release(Picture& p);

    std::size_t m_bytesLimit;
    std::size_t m_bytes = 0;
    std::deque<Picture> m_run;
    std::vector<std::vector<std::uint8_t>> m_free;
};

}  // namespace vembra
