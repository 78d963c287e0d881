#include "pipeline/MasterClock.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace vembra {

namespace {

// (c - expected) in milliseconds of playback at this speed. Whole 64-bit clocks are
// compared: recorders count stream time from 1970, far beyond what a low half can hold.
std::int64_t DiffMs(std::int64_t c, std::int64_t expected, double presented) {
    const double scale = 1000.0 * presented;
    if (scale == 0.0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(c - expected) / scale);
}

// Corrections are bounded by this many picture periods, so a far channel closes in over
// several pictures instead of jumping.
constexpr double kCorrectionPeriods = 1.5;
// From this speed on no sound plays.
constexpr double kFastPlaySpeed = 2.0;
// Channel 0 takes the clock over once it runs less than this share of a picture period
// ahead of another master.
constexpr int kTakeOverShare = 6;

}  // namespace

void CMasterClock::AnchorLocked(std::int64_t c, std::int64_t tickMs) {
    m_state.baseTick = tickMs;
    m_state.baseClock = c;
    for (CFpsCtrl* p : m_pacers) {
        if (p == nullptr) continue;
        p->referenceTick = tickMs;
        p->referenceClock = c;
    }
}

void CMasterClock::Anchor(std::int64_t c, int leadMs) {
    AnchorAtTick(c, static_cast<std::int64_t>(TickMs()) + leadMs);
}

void CMasterClock::AnchorAtTick(std::int64_t c, std::int64_t tickMs) {
    std::lock_guard lock(m_lock);
    AnchorLocked(c, tickMs);
    m_pictureAnchorPending = false;
}

void CMasterClock::Reset() {
    std::lock_guard lock(m_lock);
    for (CFpsCtrl* p : m_pacers) {
        if (p == nullptr) continue;
        p->referenceClock = -1;
        p->referenceTick = -1;
    }
    m_state = State{};
    m_pictureAnchorPending = false;
    m_speed = 1.0;
    for (auto& m : m_maxOffset) m = 0;
    for (auto& l : m_maxLag) l = 0;
    for (auto& l : m_lastLag) l = 0;
}

void CMasterClock::AnchorAtNextPicture() {
    std::lock_guard lock(m_lock);
    m_pictureAnchorPending = true;
}

void CMasterClock::MoveBack(std::int64_t ms) {
    std::lock_guard lock(m_lock);
    m_state.baseClock -= ms * 1000;
}

std::int64_t CMasterClock::ClockAt(std::int64_t tickMs, double speed) const {
    std::lock_guard lock(m_lock);
    if (m_state.baseClock == 0) return 0;
    return m_state.baseClock +
           static_cast<std::int64_t>(static_cast<double>(tickMs - m_state.baseTick) * 1000.0 * speed);
}

bool CMasterClock::Settled() const {
    std::lock_guard lock(m_lock);
    return m_state.startCountdown == 0;
}

CMasterClock::State CMasterClock::Get() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

void CMasterClock::SetMaster(int ch) {
    std::lock_guard lock(m_lock);
    m_state.masterChannel = ch;
}

void CMasterClock::Synchronise(int ch, std::int64_t c, int rate, double presented) {
    if (ch < 0 || ch >= kChannelCount || m_pacers[ch] == nullptr) return;
    CFpsCtrl& pacer = *m_pacers[ch];
    const int s = rate > 0 ? 1 : -1;
    pacer.Update(static_cast<std::uint32_t>(c), rate);
    const int interval = rate != 0 ? std::abs(1000 / rate) : 1;
    m_lastLag[ch] = 0;
    if (c == -1) return;  // both halves all ones: no clock

    std::lock_guard lock(m_lock);
    State& st = m_state;
    if (presented != m_speed) {
        // A new speed: the clock goes on from its value now, at the new speed.
        if (st.baseClock != 0) {
            const auto now = static_cast<std::int64_t>(TickMs());
            AnchorLocked(st.baseClock + static_cast<std::int64_t>(static_cast<double>(now - st.baseTick) *
                                                                  1000.0 * m_speed),
                         now);
        } else if (presented >= kFastPlaySpeed) {
            // No sound plays from 2x on to anchor the clock: the next picture does.
            m_pictureAnchorPending = true;
        }
        m_speed = presented;
    }
    if (c != 0 && m_pictureAnchorPending) {
        m_pictureAnchorPending = false;
        if (rate < 0 || st.baseClock != 0 || presented >= kFastPlaySpeed) {
            // The picture anchors the clock: a new start, counted down as at play.
            AnchorLocked(c, static_cast<std::int64_t>(TickMs()));
            st.startCountdown = kStartCountdown;
        }
    }
    if (st.masterChannel == kNoMaster) {
        st.masterChannel = ch;
        st.startCountdown = kStartCountdown;
    }
    if (st.baseTick != 0 && st.baseClock != 0) {
        std::int64_t elapsed = static_cast<std::int64_t>(
            static_cast<double>(static_cast<std::int64_t>(TickMs()) - st.baseTick) * presented);
        if (elapsed * s > kClockMoveMs) {
            // Keep the anchor within ten minutes of now; the expected clock does not change.
            st.baseClock += kClockMoveMs * 1000 * s;
            st.baseTick += kClockMoveMs;
            if (m_sound[0] != nullptr) m_sound[0]->ShiftDriftStart(kClockMoveMs);
            elapsed -= kClockMoveMs;
        }
        const std::int64_t oldExpected = st.expectedClock;
        st.expectedClock = st.baseClock + elapsed * 1000;
        if (st.startCountdown == 0) {
            const std::int64_t diff = DiffMs(c, st.expectedClock, presented);
            if (std::llabs(diff) > kReanchorMs) {
                if (m_sound[0] != nullptr) m_sound[0]->RequestAnchor();
                st.masterChannel = 0;
                st.expectedClock = oldExpected;
            } else {
                st.masterChannel = kClockDriven;
            }
        }
    }
    if (ch == st.masterChannel) {
        st.masterRate = rate;
        st.expectedClock = c;
    } else if (st.expectedClock != 0) {
        const double x = PicturesShownPerSecond(rate, presented);
        const std::int64_t diff = DiffMs(c, st.expectedClock, presented);
        pacer.offsetToMaster = static_cast<int>(diff);
        if (diff < 0 && st.startCountdown <= 0) {
            // A picture from another stretch of the stream can lie years from the clock.
            const double late = static_cast<double>(-diff) * std::fabs(presented);
            const int lag = late < static_cast<double>(INT_MAX) ? static_cast<int>(late) : INT_MAX;
            m_lastLag[ch] = lag;
            if (lag > m_maxLag[ch].load()) m_maxLag[ch] = lag;
        }
        const std::int64_t l = std::llabs(diff);
        const int dir = diff > 0 ? 1 : -1;
        if (st.masterChannel != 0 && st.masterChannel != kClockDriven && ch == 0 &&
            l < interval / kTakeOverShare && dir == 1) {
            st.masterChannel = 0;
            st.expectedClock = c;
        }
        // Without a shown picture rate there is no picture period to correct by.
        if (l != 0 && st.startCountdown <= 0 && x != 0.0) {
            const int lim = static_cast<int>(1000.0 / x * kCorrectionPeriods);
            const int correction = l > lim - 1 ? dir * lim : dir * static_cast<int>(l);
            pacer.AddDelay(correction);
            if (l > m_maxOffset[ch].load()) m_maxOffset[ch] = static_cast<int>(l);
        }
    }
    if (st.startCountdown > 0) --st.startCountdown;
}

}  // namespace vembra
