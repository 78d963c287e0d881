#include "pipeline/CABuffer2.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace vembra {

namespace {
// Step of every poll for ring room.
constexpr auto kRoomPollStep = std::chrono::milliseconds(1);
}  // namespace

bool CABuffer2::Init(std::size_t ringBytes, std::size_t maxFrameBytes, bool blocking) {
    std::lock_guard lock(*this);
    return CBuffer::Init(ringBytes, maxFrameBytes, blocking);
}

void CABuffer2::Flush() {
    std::lock_guard lock(*this);
    CBuffer::Flush();
}

void CABuffer2::Rewind(FrameDesc& d) {
    std::lock_guard lock(*this);
    CBuffer::Rewind(d);
}

int CABuffer2::FrameCount() const {
    std::lock_guard lock(const_cast<CABuffer2&>(*this));
    return Count();
}

bool CABuffer2::Push(FrameDesc& d) {
    Lock();
    while (!CBuffer::Push(d)) {
        Unlock();
        std::this_thread::sleep_for(kRoomPollStep);
        Lock();
        if (IsReleased()) {
            Unlock();
            return false;
        }
    }
    if (IsBlocking() && Count() >= Capacity() && m_dropWhenFull.load()) {
        // Discard the oldest frame. It goes into a scratch descriptor: d must keep the
        // next write position, or the next frame would be written over queued ones.
        FrameDesc oldest;
        CBuffer::Pop(oldest);
    }
    Unlock();
    return true;
}

bool CABuffer2::Pop(FrameDesc& d) {
    Lock();
    const bool ok = CBuffer::Pop(d);
    const bool wake = IsBlocking() && Count() < Capacity();
    Unlock();
    if (wake) WakeProducer();
    return ok;
}

}  // namespace vembra
