#include "pipeline/PlaybackState.h"

#include <cmath>
#include <cstdlib>

namespace vembra {

namespace {
// Length of the statistics period.
constexpr std::uint64_t kTickPeriodMs = 1000;

// Pictures per second that reach the screen at this presented speed (fast play thins the
// stream to key frames).
double DisplayedPerSecond(int rate, double presented) {
    switch (static_cast<int>(presented)) {
        case -1:
            return std::abs(rate);
        case 4:
        case 16:
        case 24:
        case 32:
            return 4;
        case 8:
            return 8;
        default:
            return rate * presented;
    }
}

// (c - expected) in milliseconds of playback at this speed. Whole 64-bit clocks are
// compared: recorders count stream time from 1970, far beyond what a low half can hold.
std::int64_t DiffMs(std::int64_t c, std::int64_t expected, double presented) {
    const double scale = 1000.0 * presented;
    if (scale == 0.0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(c - expected) / scale);
}
}  // namespace

int ClampLadderIndex(int index) {
    if (index < 0) return 0;
    if (index >= kSpeedLadderSize) return kSpeedLadderSize - 1;
    return index;
}

double LadderSpeed(int index) {
    return kSpeedLadder[ClampLadderIndex(index)];
}

PlaybackState::PlaybackState() {
    for (auto& e : channelEnabled) e = 1;
    audioEnabled[0] = 1;
    tickTime = TickMs();
}

void PlaybackState::OneSecondTick() {
    const std::uint64_t now = TickMs();
    std::uint64_t last = tickTime.load();
    if (now - last <= kTickPeriodMs) return;
    // Only the decoder that moves the tick time does the second's work.
    if (!tickTime.compare_exchange_strong(last, now)) return;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        decodeRate[ch] = decodedFrames[ch].exchange(0);
        dataRate[ch] = byteCounter[ch].exchange(0);
    }
    currentTime.fetch_add(speed.load() >= 0 ? 1 : -1);
}

void PlaybackState::SetPresentedSpeed(double s) {
    presentedSpeed = s;
    for (CFpsCtrl* p : pacers) {
        if (p != nullptr) p->SetSpeed(s);
    }
}

void PlaybackState::AnchorMaster(std::int64_t c, int leadMs) {
    const std::int64_t tick = static_cast<std::int64_t>(TickMs()) + leadMs;
    baseTick = tick;
    baseClock = c;
    for (CFpsCtrl* p : pacers) {
        if (p == nullptr) continue;
        p->referenceTick = tick;
        p->referenceClock = c;
    }
}

void PlaybackState::ResetClock() {
    for (CFpsCtrl* p : pacers) {
        if (p == nullptr) continue;
        p->referenceClock = -1;
        p->referenceTick = -1;
    }
    masterChannel = kNoMaster;
    baseClock = 0;
    baseTick = 0;
    expectedClock = 0;
    startCountdown = 0;
    pictureAnchorPending = false;
    for (auto& m : maxOffset) m = 0;
}

int PlaybackState::TimeOfChannel(int ch) const {
    const int target = seekTarget.load();
    if (target != 0) return target;
    if (ch < 0 || ch >= kChannelCount) return 0;
    return presentationTime[ch].load();
}

void PlaybackState::Synchronise(int ch, std::int64_t c, int rate) {
    if (ch < 0 || ch >= kChannelCount || pacers[ch] == nullptr) return;
    CFpsCtrl& pacer = *pacers[ch];
    const int s = rate > 0 ? 1 : -1;
    pacer.Update(static_cast<std::uint32_t>(c), rate);
    const int interval = rate != 0 ? std::abs(1000 / rate) : 1;
    if (c == -1) return;  // both halves all ones: no clock
    if (rate < 0 && c != 0 && pictureAnchorPending.exchange(false)) {
        // A backward picture anchors the clock: a new start, counted down as at play.
        AnchorMaster(c, 0);
        startCountdown = kStartCountdown;
    }
    if (masterChannel.load() == kNoMaster) {
        masterChannel = ch;
        startCountdown = kStartCountdown;
    }
    const double presented = presentedSpeed.load();
    const std::int64_t bTick = baseTick.load();
    const std::int64_t bClock = baseClock.load();
    if (bTick != 0 && bClock != 0) {
        std::int64_t elapsed = static_cast<std::int64_t>(
            static_cast<double>(static_cast<std::int64_t>(TickMs()) - bTick) * presented);
        if (elapsed * s > kClockMoveMs) {
            // Keep the anchor within ten minutes of now; the expected clock does not change.
            baseClock.fetch_add(kClockMoveMs * 1000 * s);
            baseTick.fetch_add(kClockMoveMs);
            if (sound[0] != nullptr) sound[0]->ShiftDriftStart(kClockMoveMs);
            elapsed -= kClockMoveMs;
        }
        const std::int64_t oldExpected = expectedClock.load();
        expectedClock = baseClock.load() + elapsed * 1000;
        if (startCountdown.load() == 0) {
            const std::int64_t diff = DiffMs(c, expectedClock.load(), presented);
            if (std::llabs(diff) > kReanchorMs) {
                if (sound[0] != nullptr) sound[0]->RequestAnchor();
                masterChannel = 0;
                expectedClock = oldExpected;
            } else {
                masterChannel = kClockDriven;
            }
        }
    }
    if (ch == masterChannel.load()) {
        masterRate = rate;
        expectedClock = c;
    } else if (expectedClock.load() != 0) {
        const double x = DisplayedPerSecond(rate, presented);
        const std::int64_t diff = DiffMs(c, expectedClock.load(), presented);
        pacer.offsetToMaster = static_cast<int>(diff);
        const std::int64_t l = std::llabs(diff);
        const int dir = diff > 0 ? 1 : -1;
        const int master = masterChannel.load();
        if (master != 0 && master != kClockDriven && ch == 0 && l < interval / 6 && dir == 1) {
            // Channel 0 takes the clock over once it runs just ahead of the master.
            masterChannel = 0;
            expectedClock = c;
        }
        // Without a displayed picture rate there is no picture period to correct by.
        if (l != 0 && startCountdown.load() <= 0 && x != 0.0) {
            const int lim = static_cast<int>(1000.0 / x * 1.5);
            const int correction = l > lim - 1 ? dir * lim : dir * static_cast<int>(l);
            pacer.AddDelay(correction);
            if (l > maxOffset[ch].load()) maxOffset[ch] = static_cast<int>(l);
        }
    }
    int countdown = startCountdown.load();
    if (countdown > 0) startCountdown.compare_exchange_strong(countdown, countdown - 1);
}

}  // namespace vembra
