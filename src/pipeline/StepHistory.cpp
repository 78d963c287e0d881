/*
 * Keeps a byte-limited deque of consecutive decoded pictures, grown at either end next to a
 * matching neighbour clock; a mismatch drops the run. Released YUV buffers are pooled, at most
 * two, for TakeBuffer.
 */
#include "pipeline/StepHistory.h"

#include <utility>

namespace vembra {

namespace {
// Released buffers kept for the next pictures: one step back and one ahead of it.
constexpr std::size_t kFreeBuffers = 2;
}  // namespace

std::vector<std::uint8_t> StepHistory::TakeBuffer() {
    if (m_free.empty()) return {};
    std::vector<std::uint8_t> b = std::move(m_free.back());
    m_free.pop_back();
    return b;
}

void StepHistory::Release(Picture& p) {
    // The size is subtracted before p.yuv is moved into the pool; buffers beyond two are freed
    // with the picture.
    m_bytes -= p.yuv.size();
    if (m_free.size() < kFreeBuffers) m_free.push_back(std::move(p.yuv));
}

void StepHistory::StartOver() {
    for (Picture& p : m_run) Release(p);
    m_run.clear();
}

void StepHistory::Clear() {
    StartOver();
}

int StepHistory::Find(std::int64_t clock) const {
    for (std::size_t i = 0; i < m_run.size(); ++i) {
        if (m_run[i].clock == clock) return static_cast<int>(i);
    }
    return -1;
}

void StepHistory::AddAfter(Picture&& p, std::int64_t before) {
    Add(std::move(p), before, true);
}

void StepHistory::AddBefore(Picture&& p, std::int64_t after) {
    Add(std::move(p), after, false);
}

void StepHistory::Add(Picture&& p, std::int64_t neighbour, bool atEnd) {
    // A clock already in the run is ignored, so a repeated add neither duplicates it nor resets
    // the run.
    if (Contains(p.clock)) return;
    // For example, with a run of 10, 20, 30: AddAfter(40, 30) appends, while AddAfter(40, 20)
    // drops the run and restarts it with 40.
    if (!m_run.empty() && (atEnd ? m_run.back() : m_run.front()).clock != neighbour) StartOver();
    m_bytes += p.yuv.size();
    if (atEnd) {
        m_run.push_back(std::move(p));
    } else {
        m_run.push_front(std::move(p));
    }
    // Over the limit the far end goes: growing forwards the earliest pictures, growing
    // backwards the latest.
    while (m_bytes > m_bytesLimit && m_run.size() > kMinPictures) {
        Release(atEnd ? m_run.front() : m_run.back());
        if (atEnd) {
            m_run.pop_front();
        } else {
            m_run.pop_back();
        }
    }
}

const StepHistory::Picture* StepHistory::After(std::int64_t shown) const {
    const int at = Find(shown);
    if (at < 0 || at + 1 >= static_cast<int>(m_run.size())) return nullptr;
    return &m_run[static_cast<std::size_t>(at + 1)];
}

int StepHistory::CountAfter(std::int64_t shown) const {
    const int at = Find(shown);
    // For a run of 10, 20, 30 and shown 10 the result is 2; a -1 from Find gives 0.
    return at < 0 ? 0 : static_cast<int>(m_run.size()) - 1 - at;
}

}  // namespace vembra
