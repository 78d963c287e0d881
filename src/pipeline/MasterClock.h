#pragma once
// The one clock that every channel of a playback follows.
//
// The sound anchors it (Anchor: this stream clock plays at that tick); from then on the
// expected stream clock is base clock + (now - base tick) x presented speed. After every
// shown picture the channel's decoder calls Synchronise, which makes the channel's pacer
// wait longer when its picture is ahead of the expected clock and shorter when it lags.
// Until the sound anchors it, the first channel that shows a picture is the master and the
// others follow its pictures. The sound's drift correction moves the clock back in small
// steps (MoveBack).
//
// Up to eight decoders and the audio thread call in at once: every operation takes the
// clock's own lock for its whole read-modify-write, so base clock and tick are always read
// and moved together. None blocks beyond that lock; none calls back into the clock.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "pipeline/CFpsCtrl.h"
#include "pipeline/EngineTypes.h"

namespace vembra {

// What the clock needs of a channel's sound.
class IClockSound {
public:
    virtual ~IClockSound() = default;
    // The next sound with a clock re-anchors the master clock.
    virtual void RequestAnchor() = 0;
    // The clock moved by ms: the drift measurement's start tick moves with it.
    virtual void ShiftDriftStart(std::int64_t ms) = 0;
    // The channel's video is paused (sound plays silence) or plays again.
    virtual void SetPause(bool paused) = 0;
};

class CMasterClock {
public:
    // The anchor is moved by this much once the clock has run that far from it, which keeps
    // the millisecond arithmetic small.
    static constexpr std::int64_t kClockMoveMs = 600000;
    // A channel this far from the expected clock re-anchors it through the sound.
    static constexpr std::int64_t kReanchorMs = 100000;
    // Pictures shown before the synchronisation starts correcting: the first pictures of a
    // start arrive in a burst while the queues fill.
    static constexpr int kStartCountdown = 7;
    // Master channel values besides a channel number.
    static constexpr int kNoMaster = -1;
    static constexpr int kClockDriven = -2;

    using Pacers = std::array<CFpsCtrl*, kChannelCount>;
    using Sounds = std::array<IClockSound*, kChannelCount>;
    using Offsets = std::array<std::atomic<int>, kChannelCount>;

    // The pacers and sounds of the channels (set before the threads start) and the largest
    // offsets Synchronise measures, all owned by the caller.
    CMasterClock(const Pacers& pacers, const Sounds& sound, Offsets& maxOffset)
        : m_pacers(pacers), m_sound(sound), m_maxOffset(maxOffset) {}
    CMasterClock(const CMasterClock&) = delete;
    CMasterClock& operator=(const CMasterClock&) = delete;

    // The sound anchors the clock: stream clock c (µs) plays at now + leadMs. Every pacer
    // takes the same anchor. A picture anchor still pending is no longer needed.
    void Anchor(std::int64_t c, int leadMs);
    // The same at an explicit tick (ms of TickMs).
    void AnchorAtTick(std::int64_t c, std::int64_t tickMs);
    // A new playback: pacers' anchors, the master channel and the measured offsets forgotten.
    void Reset();
    // Playback goes on from another point of the stream (a seek, a turn of direction, the end
    // of a pause, or backward reading meeting a new stretch of stream time): the next picture
    // shown anchors the clock at its own clock. Forwards only an anchored clock is moved (the
    // sound anchors it and, when it does first, the picture no longer needs to); backwards the
    // picture always anchors it. (The reader finds the time well before the picture is shown:
    // backwards a GOP or two are queued and each GOP is shown a GOP late. Anchoring at the
    // reader's moment, or keeping an anchor from before the jump, would leave the clock
    // elsewhere, and every channel would rush after it or stand still waiting for it.)
    void AnchorAtNextPicture();
    // After a shown picture: paces channel ch, whose picture has clock c (µs), against the
    // clock; rate is the stream frame rate, negated for backward play; presented is the
    // speed being presented. When that speed changed, the clock goes on from where it stands
    // at the new speed (the time since the anchor ran at the old one).
    void Synchronise(int ch, std::int64_t c, int rate, double presented);
    // Drift correction: the clock goes back by ms (it ran ahead of the sound).
    void MoveBack(std::int64_t ms);

    // The stream clock (µs) expected at tickMs and this speed; 0 while not anchored.
    std::int64_t ClockAt(std::int64_t tickMs, double speed) const;
    // The start countdown is over: channels are being corrected.
    bool Settled() const;

    // The latest a picture of channel ch was shown behind the clock since the last reset, in
    // stream milliseconds (measured once the start countdown is over; 0 = never late).
    int MaxLagMs(int ch) const { return ch >= 0 && ch < kChannelCount ? m_maxLag[ch].load() : 0; }
    // How late channel ch's latest picture was (stream ms; 0 when on time or not measured).
    int LastLagMs(int ch) const { return ch >= 0 && ch < kChannelCount ? m_lastLag[ch].load() : 0; }
    void ResetMaxLag() {
        for (auto& l : m_maxLag) l = 0;
    }

    // A consistent copy of the clock's state, for tests and diagnostics.
    struct State {
        std::int64_t baseClock = 0;  // µs, 0 = not anchored
        std::int64_t baseTick = 0;   // ms
        std::int64_t expectedClock = 0;
        int masterChannel = kNoMaster;
        int masterRate = 0;
        int startCountdown = 0;
    };
    State Get() const;
    // Makes channel ch (or kClockDriven) the master, as if the clock had chosen it (tests).
    void SetMaster(int ch);

private:
    void AnchorLocked(std::int64_t c, std::int64_t tickMs);

    const Pacers& m_pacers;
    const Sounds& m_sound;
    Offsets& m_maxOffset;
    Offsets m_maxLag{};
    Offsets m_lastLag{};

    // --- guarded by m_lock
    mutable std::mutex m_lock;
    State m_state;
    bool m_pictureAnchorPending = false;
    double m_speed = 1.0;  // the speed the clock runs at since its anchor
};

}  // namespace vembra
