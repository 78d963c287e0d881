#pragma once
// Zero-copy frame queue. The producer writes frame bytes straight into a ring owned by
// the queue, at the write position the queue hands out, and pushes a descriptor that
// points at them; the consumer pops the descriptor and reads the bytes in place. The
// first descriptor of the list is the frame the consumer holds: its bytes stay untouched
// until the next Pop.
//
// Ring placement: after every accepted frame a whole maximum-size frame can still be
// written at the new write position without reaching the held frame (or the ring end,
// in which case the write position wraps to the base). Frames are never longer than the
// maximum frame size.
//
// CBuffer itself takes no lock: callers of its operations hold the derived queue's lock
// (CVBuffer2 and CABuffer2 lock for their own callers).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "pipeline/CAutoResetEvent.h"
#include "pipeline/FrameDesc.h"

namespace vembra {

class CBuffer {
public:
    explicit CBuffer(int capacity) : m_capacity(capacity) {}
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Prepares for a playback: allocates the ring (or reuses one that is large enough),
    // stores the maximum frame size and the blocking flag, resets the wake event and
    // empties the list. False, with nothing changed, when the ring cannot be allocated.
    virtual bool Init(std::size_t ringBytes, std::size_t maxFrameBytes, bool blocking);
    // Turns blocking off and wakes a producer that waits for capacity. Producers that are
    // retrying for ring room give up (their push reports false) until the next Init.
    virtual void Release();
    // Drops every queued frame but keeps the held one, whose bytes stay protected.
    virtual void Flush();
    // Drops every queued frame and hands out the write position for the next frame: just
    // behind the held frame, or the ring base.
    virtual void Rewind(FrameDesc& d);
    // The room check of Push without queuing: skips over d.size bytes written at d.data.
    // On success d.data moves to the next write position.
    virtual bool Advance(FrameDesc& d);
    // Queues d (its bytes already written at d.data). On success d.data moves to the next
    // write position; on failure (no room) nothing changes.
    virtual bool Push(FrameDesc& d);
    // Releases the held frame and hands out the next one, which becomes the held frame.
    // False when nothing is queued.
    virtual bool Pop(FrameDesc& d);
    // Empties the list, the held frame included.
    virtual void Clear();

    // Descriptors in the list, the held frame included.
    int Count() const { return static_cast<int>(m_list.size()); }
    int MaxFrameSize() const { return static_cast<int>(m_maxFrame); }
    int Capacity() const { return m_capacity; }
    void SetCapacity(int capacity) { m_capacity = capacity; }
    bool IsBlocking() const { return m_blocking.load(); }
    bool IsReleased() const { return m_released.load(); }
    std::uint8_t* RingBase() const { return m_ringBase; }
    std::uint8_t* RingEnd() const { return m_ringBase + m_ringSize; }
    std::size_t RingSize() const { return m_ringSize; }
    int QueuedBytes() const { return m_queuedBytes; }
    const std::uint8_t* ReadPosition() const { return m_readPos; }

protected:
    // The room check shared by Push and Advance; updates queued bytes and d.data.
    bool Place(FrameDesc& d);
    bool ListEmpty() const { return m_list.empty(); }
    // Whether any frame in the list, the held one included, has bytes in the ring. When none
    // has, the consumer will free nothing by popping, and the whole ring is free.
    bool HoldsRingBytes() const;
    void AppendUnchecked(const FrameDesc& d);
    void WakeProducer() { m_wake.Set(); }
    void WaitForWake() { m_wake.Wait(); }

    // --- guarded by the derived queue's lock
    std::uint8_t* m_readPos = nullptr;    // start of the held frame
    std::uint8_t* m_readLimit = nullptr;  // read position + maximum frame size, capped at the ring end
    std::uint8_t* m_ringBase = nullptr;
    int m_capacity;                // queued frames at which a blocking producer waits
    int m_queuedBytes = 0;         // bytes of queued frames, not counting the held one
    std::size_t m_maxFrame = 0;    // reserve kept free behind every write position
    std::deque<FrameDesc> m_list;  // front = the frame the consumer holds
    std::size_t m_ringSize = 0;

private:
    // Written by the controlling thread (Release) and read by producer and consumer.
    std::atomic<bool> m_blocking{false};
    std::atomic<bool> m_released{false};
    CAutoResetEvent m_wake;
};

}  // namespace vembra
