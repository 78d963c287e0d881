/*
 * Runs a subclass's Run on its own std::thread and joins it again. Start first reaps any earlier
 * thread. ThreadMain stores Run's result, then sets m_done under the mutex and signals the
 * condition variable. Stop clears the running flag, waits on that signal up to the timeout, then
 * joins.
 */
#include "pipeline/CMyThread.h"

#include <chrono>

namespace vembra {

namespace {
// Polling step of SleepWhileRunning: the longest a stop request waits to be noticed.
constexpr auto kSleepStep = std::chrono::milliseconds(10);
}  // namespace

CMyThread::~CMyThread() {
    Stop(-1);
}

bool CMyThread::Start() {
    std::unique_lock lock(m_mutex);
    if (!ReapLocked(lock, 0)) return false;
    // Set before the thread exists, so Run's first IsRunning poll already sees 1.
    m_running.store(1, std::memory_order_release);
    m_done = false;
    try {
        m_thread = std::thread(&CMyThread::ThreadMain, this);
    } catch (const std::system_error&) {
        m_done = true;
        m_running.store(0);
        return false;
    }
    return true;
}

bool CMyThread::Stop(int timeoutMs) {
    m_running.store(0, std::memory_order_release);
    std::unique_lock lock(m_mutex);
    // A worker stopping itself cannot join its own thread, so it returns false without waiting.
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) return false;
    return ReapLocked(lock, timeoutMs);
}

bool CMyThread::ReapLocked(std::unique_lock<std::mutex>& lock, int timeoutMs) {
    if (!m_thread.joinable()) return true;
    if (timeoutMs < 0) {
        m_doneCv.wait(lock, [this] { return m_done; });
    } else if (!m_doneCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; })) {
        return false;
    }
    // The thread has left Run; joining only waits for its last instructions.
    m_thread.join();
    return true;
}

bool CMyThread::HasLiveThread() const {
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_done;
}

void CMyThread::ThreadMain() {
    m_exitCode.store(Run());
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so a waiter between its predicate check and its wait cannot miss the
        // notify.
        m_done = true;
    }
    m_doneCv.notify_all();
}

void CMyThread::SleepWhileRunning(int ms) {
    const auto start = std::chrono::steady_clock::now();
    const auto span = std::chrono::milliseconds(ms);
    // A zero or negative ms returns at once; otherwise the sleep can run up to one 10 ms step past
    // ms.
    while (IsRunning() && std::chrono::steady_clock::now() - start < span) {
        std::this_thread::sleep_for(kSleepStep);
    }
}

}  // namespace vembra
