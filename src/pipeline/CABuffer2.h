#pragma once
// The audio queue of one channel: sound frames from the reader to the channel's audio
// thread. A push retries (1 ms steps) until the ring has room. In drop-when-full mode
// (no sound device: nobody plays the frames in real time) a push at capacity discards
// the oldest queued frame instead, so the reader is never held up by sound.
// Every operation takes the queue's own lock; none waits while holding it.

#include <atomic>

#include "pipeline/CBuffer.h"
#include "pipeline/CCritSecs.h"

namespace vembra {

class CABuffer2 : public CBuffer, public CCritSecs {
public:
    // Frames at which drop-when-full mode discards the oldest one.
    static constexpr int kDefaultCapacity = 128;

    explicit CABuffer2(int capacity = kDefaultCapacity) : CBuffer(capacity) {}

    bool Init(std::size_t ringBytes, std::size_t maxFrameBytes, bool blocking) override;
    void Flush() override;
    void Rewind(FrameDesc& d) override;
    // Queues d, retrying until the ring has room; d.data moves to the next write position.
    // Then, blocking and at capacity in drop-when-full mode, the oldest frame is discarded.
    // False only when the queue was released while retrying.
    bool Push(FrameDesc& d) override;
    // Hands out the next frame; signals the wake event below capacity.
    bool Pop(FrameDesc& d) override;

    int FrameCount() const;
    void SetDropWhenFull(bool drop) { m_dropWhenFull.store(drop); }
    bool DropWhenFull() const { return m_dropWhenFull.load(); }

private:
    // Set by the audio context (another thread) when it finds no sound device.
    std::atomic<bool> m_dropWhenFull{false};
};

}  // namespace vembra
