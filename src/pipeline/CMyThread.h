#pragma once
// Base of every worker thread of the pipeline (reader, decoders, sound).
//
// The controlling thread calls Start and Stop; the worker's Run polls IsRunning and
// returns when it turns false. Waits inside Run use SleepWhileRunning so that Stop is
// answered within about 10 ms. A stopped thread can be started again.
//
// Derived classes must call Stop(-1) in their own destructor: by the time the base
// destructor runs, Run is no longer theirs.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vembra {

class CMyThread {
public:
    CMyThread() = default;
    virtual ~CMyThread();
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    // Sets the running flag and creates the thread, which calls Run. False when no thread
    // could be created, or when an earlier thread of this object has not ended yet (a
    // Stop that timed out): Run never executes twice at once on one object.
    virtual bool Start();
    // Clears the running flag and waits for the thread up to timeoutMs (-1 = forever).
    // True when no thread runs any more. On a time-out the thread is left to finish on
    // its own and is joined by the next Start or Stop. Never blocks when called from the
    // worker itself. Returns at once when no thread was started.
    virtual bool Stop(int timeoutMs);
    // The thread body; its result is the thread's exit code.
    virtual unsigned Run() = 0;
    // Sleeps up to ms milliseconds in 10 ms steps, returning early once the running flag
    // is cleared.
    virtual void SleepWhileRunning(int ms);

    bool IsRunning() const { return m_running.load(std::memory_order_acquire) != 0; }
    // True while a thread exists that has not returned from Run.
    bool HasLiveThread() const;
    // Exit code of the last Run that returned.
    unsigned ExitCode() const { return m_exitCode.load(); }

protected:
    // 1 while the thread is wanted; written by the controlling thread, polled by Run.
    std::atomic<int> m_running{0};

private:
    void ThreadMain();
    // Joins a finished thread; false when the thread is still running.
    bool ReapLocked(std::unique_lock<std::mutex>& lock, int timeoutMs);

    std::atomic<unsigned> m_exitCode{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_doneCv;
    // --- guarded by m_mutex
    std::thread m_thread;
    bool m_done = true;  // the thread in m_thread has returned from Run (or none exists)
};

}  // namespace vembra
