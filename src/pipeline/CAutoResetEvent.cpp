/*
 * Builds the auto-reset event from a mutex-guarded flag and a condition variable; each wait that
 * succeeds clears the flag it consumed.
 */
#include "pipeline/CAutoResetEvent.h"

namespace vembra {

void CAutoResetEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    // Notifies after the lock is released, so the woken waiter need not block on the mutex.
    m_cv.notify_one();
}

void CAutoResetEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

void CAutoResetEvent::Wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

bool CAutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_signalled; })) return false;
    m_signalled = false;
    return true;
}

}  // namespace vembra
