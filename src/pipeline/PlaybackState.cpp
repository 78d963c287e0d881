/*
 * Holds the speed ladder lookups and the out-of-line methods of the shared playback state: the
 * once-a-second statistics rollover that any decoder may trigger, pushing the presented speed to
 * every pacer, and the time reported for a channel.
 */
#include "pipeline/PlaybackState.h"

namespace vembra {

namespace {
// Length of the statistics period.
constexpr std::uint64_t kTickPeriodMs = 1000;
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
    // Unsigned arithmetic; returns until more than one period has passed.
    if (now - last <= kTickPeriodMs) return;
    // Only the decoder that moves the tick time does the second's work.
    if (!tickTime.compare_exchange_strong(last, now)) return;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        // Exchanging with 0 moves frames counted during the rollover into the next second.
        decodeRate[ch] = decodedFrames[ch].exchange(0);
        dataRate[ch] = byteCounter[ch].exchange(0);
    }
    // A speed of 0 counts as forward.
    currentTime.fetch_add(speed.load() >= 0 ? 1 : -1);
}

void PlaybackState::SetPresentedSpeed(double s) {
    presentedSpeed = s;
    for (CFpsCtrl* p : pacers) {
        if (p != nullptr) p->SetSpeed(s);
    }
}

int PlaybackState::TimeOfChannel(int ch) const {
    const int target = seekTarget.load();
    // A pending seek answers for every channel, before ch is checked.
    if (target != 0) return target;
    if (ch < 0 || ch >= kChannelCount) return 0;
    return presentationTime[ch].load();
}

}  // namespace vembra
