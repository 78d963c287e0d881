#include "pipeline/CBuffer.h"

#include <sys/mman.h>

#include <algorithm>

namespace vembra {

CBuffer::~CBuffer() {
    if (m_ringBase != nullptr) munmap(m_ringBase, m_ringSize);
}

bool CBuffer::Init(std::size_t ringBytes, std::size_t maxFrameBytes, bool blocking) {
    // Below three maximum frames a wrap could reach the held frame (a frame of up to the
    // maximum plus the reserve behind it plus the reserve at the base).
    if (maxFrameBytes == 0 || maxFrameBytes > ringBytes / 3) return false;
    if (m_ringBase == nullptr || m_ringSize < ringBytes) {
        void* ring = mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (ring == MAP_FAILED) return false;
        if (m_ringBase != nullptr) munmap(m_ringBase, m_ringSize);
        m_ringBase = static_cast<std::uint8_t*>(ring);
        m_ringSize = ringBytes;
    }
    m_maxFrame = maxFrameBytes;
    m_wake.Reset();
    m_blocking.store(blocking);
    m_released.store(false);
    m_list.clear();
    m_queuedBytes = 0;
    m_readPos = m_ringBase;
    m_readLimit = std::min(m_ringBase + m_maxFrame, RingEnd());
    return true;
}

void CBuffer::Release() {
    m_blocking.store(false);
    m_released.store(true);
    m_wake.Set();
}

void CBuffer::Flush() {
    if (!m_list.empty()) m_list.erase(m_list.begin() + 1, m_list.end());
    m_queuedBytes = 0;
    // The held frame keeps its bytes until the next Pop: the read position stays at it, so
    // that the writer still goes round it. (At the ring base, a writer behind the held frame
    // after a wrap, or below it after backward play, would be let over it.) A held frame
    // without ring bytes protects nothing: Place then treats the ring as free.
    const bool heldInRing = !m_list.empty() && OccupiesRing(m_list.front()) && m_list.front().data != nullptr;
    m_readPos = heldInRing ? m_list.front().data : m_ringBase;
}

bool CBuffer::HoldsRingBytes() const {
    return std::any_of(m_list.begin(), m_list.end(), [](const FrameDesc& f) { return OccupiesRing(f); });
}

void CBuffer::Rewind(FrameDesc& d) {
    d = FrameDesc{};
    d.channel = 0;
    if (m_list.empty()) {
        d.data = m_ringBase;
        m_queuedBytes = 0;
        return;
    }
    m_list.erase(m_list.begin() + 1, m_list.end());
    const FrameDesc& held = m_list.front();
    // A held trailer lives outside the ring and occupies no ring bytes.
    const bool inRing = OccupiesRing(held);
    m_queuedBytes = inRing ? static_cast<int>(held.size) : 0;
    d.data = inRing ? held.data + held.size : m_readPos;
    if (d.data == nullptr || d.data < m_ringBase || d.data + m_maxFrame > RingEnd()) d.data = m_ringBase;
}

bool CBuffer::Place(FrameDesc& d) {
    std::uint8_t* const base = m_ringBase;
    std::uint8_t* const end = RingEnd();
    const std::size_t size = d.size;
    std::uint8_t* next = nullptr;
    if (!HoldsRingBytes()) {
        // No frame in the list has bytes in the ring (nothing, or only trailers and markers):
        // everything is free. This frame is the next one in the ring the consumer gets, so
        // it is protected like a held frame; otherwise, after a wrap to the base, the
        // following frames could be written over it before it is popped.
        m_queuedBytes = static_cast<int>(size);
        next = (d.data + size + m_maxFrame > end) ? base : d.data + size;
        m_readPos = d.data;
        d.data = next;
        return true;
    }
    std::uint8_t* const read = m_readPos;
    if (d.data < read) {
        // The writer is behind the reader after a wrap.
        if (d.data + size + m_maxFrame > read) return false;
        next = d.data + size;
    } else if (d.data + size + m_maxFrame <= end) {
        next = d.data + size;
    } else {
        // The next frame must start at the base; the held frame must leave a whole
        // maximum frame free there.
        if (base + m_maxFrame > read) return false;
        next = base;
    }
    m_queuedBytes += static_cast<int>(size);
    d.data = next;
    return true;
}

bool CBuffer::Advance(FrameDesc& d) {
    return Place(d);
}

void CBuffer::AppendUnchecked(const FrameDesc& d) {
    // Into an empty list a frame goes twice: the first copy stands in for the held frame
    // and is discarded by the first Pop.
    if (m_list.empty()) m_list.push_back(d);
    m_list.push_back(d);
}

bool CBuffer::Push(FrameDesc& d) {
    if (!OccupiesRing(d)) {
        // Trailers and markers hold no ring bytes: no room check, no byte accounting.
        AppendUnchecked(d);
        return true;
    }
    const FrameDesc queued = d;
    if (!Place(d)) return false;
    AppendUnchecked(queued);
    return true;
}

bool CBuffer::Pop(FrameDesc& d) {
    if (m_list.empty()) return false;
    m_list.pop_front();  // the frame held until now: its bytes become free
    if (m_list.empty()) return false;
    d = m_list.front();
    if (OccupiesRing(d)) {
        m_queuedBytes -= static_cast<int>(d.size);
        m_readPos = d.data;
        m_readLimit = std::min(d.data + m_maxFrame, RingEnd());
    }
    return true;
}

void CBuffer::Clear() {
    m_list.clear();
    m_queuedBytes = 0;
}

}  // namespace vembra
