#pragma once
// The stream clock of a channel's sound as it is written into the ring: it runs on by the
// duration of the samples written, from one sound frame to the next, instead of taking each
// frame's own clock.
//
// A sound frame carries the clock of the time record read before it, and that record can
// belong to another channel: the reader keeps one stream clock for all channels, so a frame
// whose unit ran over a chunk end takes the time of whichever channel's chunk was read in
// between, often a picture period or two later. Taken as they come, those clocks make the
// clock of a ring block jump back and forth by 40-120 ms, and with it the sound that the
// pictures follow. Running on, the clock stays smooth; it still follows the frames:
// - a frame more than kJumpUs away from the running clock is a new stretch of recording
//   (a gap, a seek the reader made): its clock is taken as it is;
// - once a window of kWindowUs of sound has passed, the running clock moves by the median of
//   the differences the window's frames showed. Single late stamps never reach the median,
//   while a clock started from a bad stamp, or a recorder whose sound runs slightly faster
//   or slower than its time records, is followed within a second.
//
// Not thread-safe: the audio thread alone uses it.

#include <array>
#include <cstdint>

namespace vembra {

class RunningSoundClock {
public:
    // Frames further than this from the running clock start a new stretch (µs). The
    // splitter resynchronises the sound at time records further apart than this, too.
    static constexpr std::int64_t kJumpUs = 1'000'000;
    // Sound per correction window (µs): 25 frames of a recorder at 25 pictures per second,
    // so that late stamps, which come singly or two in a row, never make up half of it.
    static constexpr std::int64_t kWindowUs = 1'000'000;
    // A window ends after this many frames even if they hold less sound.
    static constexpr int kWindowFrames = 64;

    // The next frame starts a new stretch: its own clock is taken.
    void Restart();
    // A frame of durationUs of sound that carries clock `carried` (µs, not 0) is written
    // next: returns the clock of its first sample.
    std::int64_t Take(std::int64_t carried, std::int64_t durationUs);
    // The clock of the next sample to be written (0 before the first frame).
    std::int64_t Next() const { return m_next; }

private:
    std::int64_t m_next = 0;
    // --- the correction window: each frame's carried clock minus the running clock
    std::array<std::int64_t, kWindowFrames> m_errors{};
    int m_count = 0;
    std::int64_t m_windowUs = 0;
};

}  // namespace vembra
