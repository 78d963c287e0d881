/*
 * Decides for one channel whether fast play decodes whole GOPs or key frames alone. BeginGop fixes
 * the choice at each key frame. PictureDecoded and PictureShownLate judge only pictures of whole
 * GOPs, and either may call FallBack, which turns delta frames off until a retry time. After that
 * time WantsDeltas turns them back on, unless the mean cost shows the speed cannot be met.
 */
#include "pipeline/FastPlayGovernor.h"

#include <algorithm>

namespace vembra {

void FastPlayGovernor::Reset(std::int64_t nowMs, bool gopWhole) {
    m_all = true;
    m_costMs = 0;
    m_shownSinceReset = 0;
    m_gopWhole = gopWhole;
    m_owedMs = 0;
    m_retryAt = 0;
    m_allSince = nowMs;
    m_failuresInRow = 0;
}

std::int64_t FastPlayGovernor::RetryDelayMs() const {
    // FallBack counts the failure before asking, so the first fall-back waits 2000 ms, the third
    // 8000, and any from the fourth 16000. On channel 4 that becomes 16000 + 16000*4/8 = 24000 ms.
    const int doublings = std::clamp(m_failuresInRow - 1, 0, 3);
    const std::int64_t delay = std::min(kFirstRetryMs << doublings, kLongestRetryMs);
    // An eighth more per channel number: channels that fell back together retry one by one.
    return delay + delay * (m_channel % 8) / 8;
}

bool FastPlayGovernor::Hopeless() const {
    return m_costMs > 0 && m_pictureMs > 0 && m_costMs * m_speed > m_pictureMs;
}

bool FastPlayGovernor::WantsDeltas(std::int64_t nowMs) {
    if (!m_all && nowMs >= m_retryAt && !Hopeless()) {
        m_all = true;
        m_owedMs = 0;
        m_allSince = nowMs;
    }
    return m_all;
}

bool FastPlayGovernor::BeginGop(bool deltasQueued, std::int64_t nowMs) {
    m_gopWhole = deltasQueued && WantsDeltas(nowMs);
    return m_gopWhole;
}

bool FastPlayGovernor::PictureDecoded(double busyMs, double cpuMs, double pictureMs, double speed,
                                      double gopMs, std::int64_t nowMs) {
    if (!m_gopWhole || speed <= 0) return false;
    constexpr double kCostWeight = 0.125;
    // A new speed resets the mean (Reset).
    m_costMs = m_costMs == 0 ? cpuMs : m_costMs + (cpuMs - m_costMs) * kCostWeight;
    m_pictureMs = pictureMs;
    m_speed = speed;
    // Time ahead is not banked: a channel that waited for the clock owes nothing.
    m_owedMs = std::max(0.0, m_owedMs + busyMs - pictureMs / speed);
    if (nowMs - m_allSince >= kSteadyMs) m_failuresInRow = 0;
    if (m_owedMs * speed <= gopMs / 2) return false;
    FallBack(nowMs);
    return true;
}

bool FastPlayGovernor::PictureShownLate(double lagMs, double gopMs, std::int64_t nowMs) {
    if (m_shownSinceReset < kSettlePictures) ++m_shownSinceReset;
    if (!m_gopWhole || m_shownSinceReset < kSettlePictures || lagMs <= gopMs / 2) return false;
    FallBack(nowMs);
    return true;
}

void FastPlayGovernor::FallBack(std::int64_t nowMs) {
    m_all = false;
    m_gopWhole = false;
    m_owedMs = 0;
    ++m_failuresInRow;
    ++m_fallBacks;
    m_retryAt = nowMs + RetryDelayMs();
}

}  // namespace vembra
