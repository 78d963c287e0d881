#pragma once
// The frame pacer of one channel: decides how long the channel's decoder waits before it
// presents the next picture. Update corrects the next wait from the stream clock delta of
// the picture just shown and the time that really passed; the multi-channel
// synchronisation (PlaybackState::Synchronise) adds a one-off delay on top. Wait blocks on
// the wake event, so SetRate or Wake from another thread ends a running wait at once.
//
// Update, Wait, Reset and AddDelay belong to the channel's decoder thread (AddDelay is also
// called by the synchronisation on that thread); SetRate, Wake and the speed may come from
// any thread.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "pipeline/CAutoResetEvent.h"

namespace vembra {

// Milliseconds of a steady tick counter (never goes back).
std::uint64_t TickMs();

// Pictures per second that reach the screen at this speed (its integer part counts): from
// speed 2 the splitter and the decoder thin the stream to key frames (one a second at the
// recorders' usual GOP), so fast play shows a fixed few a second; slow and normal play show
// rate x speed. The pacer bounds its waits by it and the clock its corrections.
double PicturesShownPerSecond(int rate, double speed);

class CFpsCtrl {
public:
    // A clock delta larger than this between two pictures is a jump, not a picture period
    // (ignored below speed 16, where a real picture period can be that long).
    static constexpr std::int64_t kClockJumpUs = 1111111;
    // Speed from which clock jumps count as picture periods.
    static constexpr double kJumpSpeed = 16.0;

    CFpsCtrl(int frameRate, int tag);
    virtual ~CFpsCtrl() = default;
    CFpsCtrl(const CFpsCtrl&) = delete;
    CFpsCtrl& operator=(const CFpsCtrl&) = delete;

    // interval := 1000 / f (truncated, a rate below 1 counts as 1); ends a running wait;
    // restarts the tick. Returns the rate the interval gives.
    int SetRate(int frameRate);
    int FrameRate() const;
    int Interval() const { return m_interval.load(); }
    void Restart();
    // Forgets every correction; the pacer starts over at this clock. Decoder thread only.
    void Reset(std::int32_t anchorClock);
    // Reset from another thread (reader, engine): carried out by the decoder thread at its
    // next Update or Wait.
    void RequestReset(std::int32_t anchorClock);
    void AddDelay(int ms) { m_extraDelay += ms; }
    // Waits wait + extra delay milliseconds (returns at once below 2 ms), or until woken.
    void Wait();
    // Ends a running (or the next) wait at once.
    void Wake() { m_wake.Set(); }
    // An idle wait of the decoder (paused, nothing queued): ms milliseconds, or until woken.
    void Idle(int ms) { m_wake.WaitFor(std::chrono::milliseconds(ms)); }
    // Corrects the next wait after a shown picture; clockLow 0 or -1 means no clock.
    int Update(std::uint32_t clockLow, int rate);

    void SetSpeed(double speed) { m_speed.store(speed); }
    double Speed() const { return m_speed.load(); }
    int NextWait() const { return m_wait; }
    int ExtraDelay() const { return m_extraDelay; }  // decoder thread
    int Tag() const { return m_tag; }
    int LastRate() const { return m_lastRate; }

    // The master clock anchor (-1 = unset); written by the sound side and the engine.
    std::atomic<std::int64_t> referenceClock{-1};
    std::atomic<std::int64_t> referenceTick{-1};
    // Last difference to the master clock measured by the synchronisation (ms).
    std::atomic<int> offsetToMaster{0};

private:
    int Elapsed();
    void ApplyPendingReset();
    std::int64_t ClockDelta(std::uint32_t clockLow);

    const int m_tag;
    std::atomic<double> m_speed{1.0};
    std::atomic<int> m_interval{33};
    std::atomic<std::uint64_t> m_lastTick{0};
    CAutoResetEvent m_wake;
    std::atomic<bool> m_resetPending{false};
    std::atomic<std::int32_t> m_resetAnchor{0};

    // --- decoder thread only
    int m_lastRate = 0;
    int m_wait = 0;
    std::int32_t m_anchorClock = 0;
    std::uint64_t m_anchorTick = 0;
    double m_fraction = 0.0;  // fractional milliseconds of the expected waits not yet waited
    std::uint64_t m_elapsedTick = 0;
    bool m_haveElapsedTick = false;
    int m_lastCorrection = 0;
    std::uint32_t m_lastClock = 0;
    int m_updateCount = 0;
    int m_extraDelay = 0;
    int m_appliedExtra = 0;  // what the extra delay added to the last wait (ms)
};

}  // namespace vembra
