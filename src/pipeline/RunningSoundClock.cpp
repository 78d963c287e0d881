/*
 * Keeps a running sound clock that advances by each frame's duration. A jump beyond kJumpUs resets
 * it, and after each window it shifts by the median of the carried-minus-running differences
 * collected.
 */
#include "pipeline/RunningSoundClock.h"

#include <algorithm>
#include <cstdlib>

namespace vembra {

void RunningSoundClock::Restart() {
    m_next = 0;
    m_count = 0;
    m_windowUs = 0;
}

std::int64_t RunningSoundClock::Take(std::int64_t carried, std::int64_t durationUs) {
    if (m_next == 0 || std::llabs(carried - m_next) > kJumpUs) {
        m_next = carried;
        m_count = 0;
        m_windowUs = 0;
    } else {
        m_errors[static_cast<std::size_t>(m_count++)] = carried - m_next;
        m_windowUs += durationUs;
        if (m_windowUs >= kWindowUs || m_count == kWindowFrames) {
            const auto begin = m_errors.begin(), end = begin + m_count, mid = begin + m_count / 2;
            // nth_element puts the median at mid. For example, errors {-2, 0, 40000} give 0, so
            // one late stamp moves nothing.
            std::nth_element(begin, mid, end);
            m_next += *mid;
            m_count = 0;
            m_windowUs = 0;
        }
    }
    const std::int64_t at = m_next;
    m_next += durationUs;
    return at;
}

}  // namespace vembra
