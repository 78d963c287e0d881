#pragma once
// The lock of the pipeline: one recursive mutex. Classes that guard their own state
// derive from it (the frame queues do) and call Lock/Unlock around each operation.

#include <mutex>

namespace vembra {

class CCritSecs {
public:
    CCritSecs() = default;
    virtual ~CCritSecs() = default;
    CCritSecs(const CCritSecs&) = delete;
    CCritSecs& operator=(const CCritSecs&) = delete;

    // Blocks until the lock is held; the same thread may enter again.
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

}  // namespace vembra
