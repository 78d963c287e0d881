#pragma once
// The video queue of one channel: H.264 access units, time and engine-data records and
// chunk trailers, from the reader (one producer) to the channel's decoder (one consumer).
//
// Key-frame gate: after Rewind the queue waits for a key frame (state -1); delta frames
// are dropped until one has been queued, time and engine-data records only while the
// state is -1. Capacity: a blocking queue holds the producer once `capacity` frames are
// queued (trailers do not count) until the consumer pops below it or Release is called.
// Every operation takes the queue's own lock; none waits while holding it.

#include <cstdint>

#include "pipeline/CBuffer.h"
#include "pipeline/CCritSecs.h"

namespace vembra {

class CVBuffer2 : public CBuffer, public CCritSecs {
public:
    // Frames queued before a blocking producer waits.
    static constexpr int kDefaultCapacity = 16;

    explicit CVBuffer2(int capacity = kDefaultCapacity) : CBuffer(capacity) {}

    bool Init(std::size_t ringBytes, std::size_t maxFrameBytes, bool blocking) override;
    // Drops the queued frames, keeps the held one; the gate stays open when a key frame
    // had been queued (state 0), else keeps waiting.
    void Flush() override;
    // Drops the queued frames and closes the gate (state -1).
    void Rewind(FrameDesc& d) override;
    // Gate, then: key and delta frames retry (1 ms steps) until the ring has room; time,
    // engine-data and other records are pushed once and dropped when there is no room;
    // trailers and camera-loss markers never fail; type 0 is ignored. Then a blocking
    // producer waits while the queue is at capacity. False when the queue was released
    // while retrying, or when no room can ever come (no frame in the ring to wait for).
    bool Push(FrameDesc& d) override;
    // Hands out the next frame; wakes a producer waiting for capacity.
    bool Pop(FrameDesc& d) override;

    // Queued frames, held frame included, trailers excluded.
    int FrameCount() const;
    int KeyFrameState() const;
    int TrailerCount() const;
    // Milliseconds since start-up of the last Flush.
    std::uint32_t LastFlushTick() const;
    // A queue still waiting for its first key frame now waits for "no key frame yet"
    // (state 0): used by backward reading, whose key frames arrive after their deltas.
    void OpenGateForBackward();
    // Backward play, right after the consumer popped a key frame: the pictures of its GOP
    // now queued (key frame included), counted up to the next key frame. 0 when the held
    // frame is no key frame. Exact while the reader queues each GOP whole under the lock.
    int HeldGopPictures() const;

    // Producer operations of the reader.
    // Push, then d.type := 0, d.size := 0 (d.data keeps the next write position).
    bool PushWait(FrameDesc& d);
    // Skips d's bytes without queuing them (fast play); then d.type := 0, d.size := 0. When
    // the ring has no room and the queue is blocking, waits for the consumer's next Pop.
    bool PushAdvance(FrameDesc& d);
    // Pushes any frame type past the key-frame gate, retrying (1 ms steps) until the ring
    // has room; used for the end marker. False when the queue was released meanwhile.
    bool PushRetrying(FrameDesc& d);
    // Backward reading: appends without a room check and without waiting (the reader holds
    // back a whole GOP at a time with HoldForBackward; MakeRoom keeps the bytes safe).
    bool PushUnchecked(FrameDesc& d);
    // Backward reading, before the reader queues a GOP of `frames` frames: waits (1 ms
    // steps) until no more than that many frames are queued besides the held one (trailers
    // not counted), so that the queue holds the GOP being decoded and the one before it,
    // never more. A queue without blocking (no decoder) does not hold. False when the queue
    // was released.
    bool HoldForBackward(int frames);
    // Makes sure `extra` more bytes can be written contiguously to the frame d that is
    // being assembled at d.data (d.size bytes so far), moving it when needed.
    // extra > 0 (forward): moves the partial frame to the ring base when it would cross the
    // ring end, after waiting until the base area is free; returns d.data + d.size. While the
    // writer is behind the held frame it also waits until the bytes to come stay below it.
    // extra <= 0 (backward): moves it to the ring end when d.data + extra lies below the
    // base; returns d.data + extra, after waiting until neither the held frame nor any
    // queued frame lies in the bytes to come. nullptr when the queue was released while
    // waiting.
    std::uint8_t* MakeRoom(FrameDesc& d, int extra);

private:
    void WaitForCapacity();
    // CBuffer::Push, retrying (1 ms steps, lock released meanwhile) while the consumer may
    // still free room. Called with the lock held.
    bool PushRetryingLocked(FrameDesc& d);
    // The held frame or a queued frame lies (partly) in [from, to).
    bool AnyFrameOverlaps(const std::uint8_t* from, const std::uint8_t* to) const;
    // Unlocks, sleeps 1 ms, locks. False when the queue was released meanwhile.
    bool Backoff();

    // --- guarded by the CCritSecs lock
    std::uint32_t m_lastFlushTick = 0;
    int m_trailerCount = 0;  // queued type-99 descriptors
    int m_keyState = -1;     // -1 waiting for a key frame, else key frames queued (kept >= 1 once reached)
};

}  // namespace vembra
