#include "pipeline/CVBuffer2.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>

namespace vembra {

namespace {

// Step of every poll for ring room.
constexpr auto kRoomPollStep = std::chrono::milliseconds(1);

std::uint32_t TickMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

bool CVBuffer2::Init(std::size_t ringBytes, std::size_t maxFrameBytes, bool blocking) {
    std::lock_guard lock(*this);
    if (!CBuffer::Init(ringBytes, maxFrameBytes, blocking)) return false;
    m_trailerCount = 0;
    m_keyState = -1;
    return true;
}

bool CVBuffer2::Backoff() {
    Unlock();
    std::this_thread::sleep_for(kRoomPollStep);
    Lock();
    return !IsReleased();
}

void CVBuffer2::WaitForCapacity() {
    // Called without the lock. The event is auto-reset, so a Pop between our check and
    // this wait is not lost.
    WaitForWake();
}

int CVBuffer2::FrameCount() const {
    std::lock_guard lock(const_cast<CVBuffer2&>(*this));
    return Count() - m_trailerCount;
}

int CVBuffer2::HeldGopPictures() const {
    std::lock_guard lock(const_cast<CVBuffer2&>(*this));
    if (m_list.empty() || m_list.front().type != kFrameKey) return 0;
    int n = 1;
    for (auto it = std::next(m_list.begin()); it != m_list.end() && it->type != kFrameKey; ++it) {
        if (it->type == kFrameDelta) ++n;
    }
    return n;
}

int CVBuffer2::KeyFrameState() const {
    std::lock_guard lock(const_cast<CVBuffer2&>(*this));
    return m_keyState;
}

int CVBuffer2::TrailerCount() const {
    std::lock_guard lock(const_cast<CVBuffer2&>(*this));
    return m_trailerCount;
}

std::uint32_t CVBuffer2::LastFlushTick() const {
    std::lock_guard lock(const_cast<CVBuffer2&>(*this));
    return m_lastFlushTick;
}

void CVBuffer2::OpenGateForBackward() {
    std::lock_guard lock(*this);
    if (m_keyState < 0) m_keyState = 0;
}

void CVBuffer2::Flush() {
    std::lock_guard lock(*this);
    CBuffer::Flush();
    m_keyState = m_keyState < 0 ? -1 : 0;
    m_lastFlushTick = TickMs();
    m_trailerCount = 0;
    // The queue has room again: a producer waiting for capacity must not wait for a Pop
    // that a decoder holding back for a seek will not make.
    WakeProducer();
}

void CVBuffer2::Rewind(FrameDesc& d) {
    std::lock_guard lock(*this);
    m_keyState = -1;
    m_trailerCount = 0;
    CBuffer::Rewind(d);
}

bool CVBuffer2::PushRetryingLocked(FrameDesc& d) {
    while (!CBuffer::Push(d)) {
        // Room comes only from frames the consumer lets go of: without any in the ring, or
        // for a frame larger than the reserve, waiting would never end.
        if (!HoldsRingBytes() || d.size > static_cast<std::uint32_t>(MaxFrameSize())) return false;
        if (!Backoff()) return false;
    }
    return true;
}

bool CVBuffer2::Push(FrameDesc& d) {
    Lock();
    bool ok = true;
    switch (d.type) {
        case kFrameNone:
            break;
        case kFrameKey:
            ok = PushRetryingLocked(d);
            if (ok) m_keyState = std::max(m_keyState, 0) + 1;
            break;
        case kFrameDelta:
            if (m_keyState < 1) break;  // nothing to decode it against
            ok = PushRetryingLocked(d);
            break;
        case kFrameTime:
        case kFrameEngineData:
            if (m_keyState >= 0) CBuffer::Push(d);  // no room: dropped
            break;
        case kFrameTrailer:
            CBuffer::Push(d);
            ++m_trailerCount;
            break;
        default:
            CBuffer::Push(d);
            break;
    }
    const bool wait = IsBlocking() && Count() - m_trailerCount >= Capacity();
    Unlock();
    if (wait) WaitForCapacity();
    return ok;
}

bool CVBuffer2::Pop(FrameDesc& d) {
    Lock();
    const bool ok = CBuffer::Pop(d);
    if (ok && d.type == kFrameKey && m_keyState > 1) --m_keyState;
    if (ok && d.type == kFrameTrailer) --m_trailerCount;
    const bool wake = IsBlocking() && Count() - m_trailerCount < Capacity();
    Unlock();
    if (wake) WakeProducer();
    return ok;
}

bool CVBuffer2::PushWait(FrameDesc& d) {
    // Push itself retries while the ring has no room.
    const bool ok = Push(d);
    d.type = kFrameNone;
    d.size = 0;
    return ok;
}

bool CVBuffer2::PushAdvance(FrameDesc& d) {
    Lock();
    const bool ok = Advance(d);
    Unlock();
    d.type = kFrameNone;
    d.size = 0;
    if (!ok && IsBlocking()) WaitForCapacity();
    return ok;
}

bool CVBuffer2::PushRetrying(FrameDesc& d) {
    std::lock_guard lock(*this);
    if (!PushRetryingLocked(d)) return false;
    if (d.type == kFrameTrailer) ++m_trailerCount;
    return true;
}

bool CVBuffer2::PushUnchecked(FrameDesc& d) {
    std::lock_guard lock(*this);
    if (d.type == kFrameNone || (d.type == kFrameDelta && m_keyState <= 0)) return true;
    AppendUnchecked(d);
    if (d.type == kFrameTrailer) ++m_trailerCount;
    if (OccupiesRing(d)) m_queuedBytes += static_cast<int>(d.size);
    if (d.type == kFrameKey) m_keyState = std::max(m_keyState, 0) + 1;
    return true;
}

bool CVBuffer2::HoldForBackward(int frames) {
    std::lock_guard lock(*this);
    // Count() includes the held frame. The reader reads one chunk of every channel in
    // turn, so holding back by single frames would make it wait for each channel's decoder
    // in turn while the others run dry; a whole GOP at a time keeps all of them fed.
    // Only a blocking queue has a consumer that will make room.
    while (IsBlocking() && Count() - m_trailerCount - 1 > frames) {
        if (!Backoff()) return false;
    }
    return !IsReleased();
}

bool CVBuffer2::AnyFrameOverlaps(const std::uint8_t* from, const std::uint8_t* to) const {
    for (const FrameDesc& f : m_list) {
        if (!OccupiesRing(f) || f.size == 0) continue;
        if (f.data < to && from < f.data + f.size) return true;
    }
    return false;
}

std::uint8_t* CVBuffer2::MakeRoom(FrameDesc& d, int extra) {
    std::lock_guard lock(*this);
    std::uint8_t* const base = RingBase();
    std::uint8_t* const end = RingEnd();
    const std::size_t size = d.size;
    if (extra <= 0) {
        if ((d.data - base) + extra < 0) {
            std::uint8_t* const to = end - std::max(m_maxFrame, size);
            while (AnyFrameOverlaps(to, to + size)) {
                if (!Backoff()) return nullptr;
            }
            std::memmove(to, d.data, size);
            d.data = to;
        }
        // Backward reading writes below the partial frame, over bytes forward reading or an
        // earlier lap left behind. Queued frames are not in ring order (each GOP goes key
        // frame first, and GOPs go from the newest down), so every frame the decoder has
        // not let go of yet is checked, not just the one it holds.
        while (AnyFrameOverlaps(d.data + extra, d.data)) {
            if (!Backoff()) return nullptr;
        }
        return d.data + extra;
    }
    const auto more = static_cast<std::size_t>(extra);
    // Behind the held frame (after a wrap), records that were dropped for lack of room and
    // units that are never queued (audio, filler) advance the writer without a room check.
    while (d.data < m_readPos && d.data + size + more > m_readPos && HoldsRingBytes()) {
        if (!Backoff()) return nullptr;
    }
    if (d.data + size + more > end) {
        // The partial frame and the bytes to come must fit below the held frame before the
        // frame may move to the base.
        while (base + size + more > m_readPos && HoldsRingBytes()) {
            if (!Backoff()) return nullptr;
        }
        std::memmove(base, d.data, size);
        d.data = base;
    }
    return d.data + size;
}

}  // namespace vembra
