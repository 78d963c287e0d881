#pragma once
// An auto-reset event: Set wakes exactly one waiter, or the next one to wait when
// nobody waits yet; a successful wait resets the event. A signal is never lost
// between a waiter's last check of its condition and the start of its wait.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vembra {

class CAutoResetEvent {
public:
    // Signals; stays signalled until one wait consumes it.
    void Set();
    // Back to unsignalled without waking anyone.
    void Reset();
    // Blocks until signalled, then resets.
    void Wait();
    // Blocks up to timeout; true when it was signalled (and is now reset).
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // --- guarded by m_mutex
    bool m_signalled = false;
};

}  // namespace vembra
