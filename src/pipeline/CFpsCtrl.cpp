#include "pipeline/CFpsCtrl.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vembra {

namespace {
// A wait shorter than this is not worth a sleep.
constexpr int kMinWaitMs = 2;
// Corrections smaller than this are taken whole, larger ones halved (no overshoot).
constexpr int kWholeCorrectionMs = 3;
// The next wait stays within this many milliseconds of picture time, per second of pictures.
constexpr double kWaitLimitMs = 2000.0;
// Fast play above normal speed waits this long per picture when no clock is known.
constexpr int kFastBaseMs = 250;

int IntervalFor(int frameRate) {
    return 1000 / (frameRate < 1 ? 1 : frameRate);
}

}  // namespace

double PicturesShownPerSecond(int rate, double speed) {
    switch (static_cast<int>(speed)) {
        case 1:
        case -1:
            return std::abs(rate);
        case 2:
            return 2;
        case 4:
        case 16:
        case 24:
        case 32:
            return 4;
        case 8:
            return 8;
        default:
            return rate * speed;
    }
}

std::uint64_t TickMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CFpsCtrl::CFpsCtrl(int frameRate, int tag) : m_tag(tag) {
    m_interval = IntervalFor(frameRate);
    m_lastTick = TickMs();
}

int CFpsCtrl::SetRate(int frameRate) {
    m_interval = IntervalFor(frameRate);
    m_wake.Set();
    m_lastTick = TickMs();
    return FrameRate();
}

int CFpsCtrl::FrameRate() const {
    const int interval = m_interval.load();
    return interval > 0 ? 1000 / interval : 1000;
}

void CFpsCtrl::Restart() {
    m_lastTick = TickMs();
}

void CFpsCtrl::Reset(std::int32_t anchorClock) {
    m_anchorClock = anchorClock;
    // The anchor is the clock of the next picture: its delta starts from here, not from
    // whatever picture was shown before the restart.
    m_lastClock = static_cast<std::uint32_t>(anchorClock);
    m_anchorTick = TickMs();
    m_haveElapsedTick = false;
    m_fraction = 0.0;
    m_wait = 0;
    m_lastCorrection = 0;
    m_updateCount = 0;
    m_extraDelay = 0;
    m_appliedExtra = 0;
}

void CFpsCtrl::RequestReset(std::int32_t anchorClock) {
    m_resetAnchor = anchorClock;
    m_resetPending = true;
}

void CFpsCtrl::ApplyPendingReset() {
    if (m_resetPending.exchange(false)) Reset(m_resetAnchor.load());
}

void CFpsCtrl::Wait() {
    ApplyPendingReset();
    const int w = m_wait + m_extraDelay;
    m_extraDelay = 0;
    // What the extra delay changed in this wait: the next Update leaves it out of the
    // measured picture period. Otherwise the wait correction would take back, picture by
    // picture, what the synchronisation added, and a channel would stay off the clock.
    const auto effective = [](int ms) { return ms < kMinWaitMs ? 0 : ms; };
    m_appliedExtra = effective(w) - effective(m_wait);
    if (w < kMinWaitMs) return;
    m_wake.WaitFor(std::chrono::milliseconds(w));
}

int CFpsCtrl::Elapsed() {
    const std::uint64_t now = TickMs();
    int e = 0;
    if (m_haveElapsedTick) e = static_cast<int>(now - m_elapsedTick);
    m_elapsedTick = now;
    m_haveElapsedTick = true;
    return e;
}

std::int64_t CFpsCtrl::ClockDelta(std::uint32_t clockLow) {
    // 32-bit difference: the low halves wrap every 71 minutes.
    std::int64_t d = static_cast<std::int32_t>(clockLow - m_lastClock);
    m_lastClock = clockLow;
    if (std::llabs(d) > kClockJumpUs && m_speed.load() < kJumpSpeed) d = 0;
    return d;
}

int CFpsCtrl::Update(std::uint32_t clockLow, int rate) {
    ApplyPendingReset();
    m_lastRate = rate;
    int e = Elapsed() - m_appliedExtra;
    m_appliedExtra = 0;
    const std::int64_t d = ClockDelta(clockLow);
    const double speed = m_speed.load();
    if (clockLow != 0 && clockLow != 0xFFFFFFFFu) {
        // Milliseconds this picture should last at the current speed.
        const double x = speed != 0.0 ? std::fabs(static_cast<double>(d) / 1000.0 / speed) : 0.0;
        int f = static_cast<int>(x);
        m_fraction += x - f;
        if (m_fraction > 1.0) {
            m_fraction -= 1.0;
            e += 1;
        } else if (m_fraction < -1.0) {
            m_fraction += 1.0;
            e -= 1;
        }
        f -= e;
        m_wait += std::abs(f) < kWholeCorrectionMs ? f : f / 2;
        // Without a frame rate there is no picture period to bound the wait by.
        const double m = PicturesShownPerSecond(rate, speed);
        if (m != 0.0) {
            const int limit = static_cast<int>(std::fabs(kWaitLimitMs / m));
            if (m_wait < -limit) m_wait = -limit;
            if (m_wait > limit) m_wait = limit;
        }
        return ++m_updateCount;
    }
    m_lastCorrection = e;
    int base;
    if (speed < 0) {
        base = rate != 0 ? 1000 / std::abs(rate) : m_interval.load();
    } else if (speed <= 1.0) {
        base = m_interval.load();
    } else {
        base = kFastBaseMs;
    }
    m_wait = base + m_wait - e;
    if (m_wait < -base) m_wait = static_cast<int>(-base * 0.8);
    if (m_wait > base) m_wait = static_cast<int>(base * 0.8);
    return m_wait;
}

}  // namespace vembra
