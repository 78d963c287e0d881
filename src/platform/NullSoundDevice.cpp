#include "platform/NullSoundDevice.h"

#include <thread>

namespace vembra {

namespace {
// Behind by more than this (the process was stopped, the machine slept): start over at now
// instead of rushing through the missed sound.
constexpr auto kMaxLag = std::chrono::seconds(1);
}  // namespace

bool NullSoundDevice::BackendWrite(const std::int16_t*, int count) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    if (!m_started.exchange(true) || now - m_due > kMaxLag) m_due = now;
    // The samples are taken when the previous ones have played: the due time of their end.
    m_due += microseconds(static_cast<long long>(count) * 1000000 / kSampleRate);
    std::this_thread::sleep_until(m_due);
    return true;
}

}  // namespace vembra
