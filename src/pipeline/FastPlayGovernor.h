#pragma once
// From speed 2 on, one channel's choice between every picture and key frames only.
//
// A reviewer scanning at 2x or 4x wants motion, so a channel decodes every picture while its
// decoder keeps up with the clock, and falls back to key frames (fewer of them above 8x) only
// when it does not: each channel on its own, from what its own pictures cost.
//
// The decoder reports the wall time each picture of a whole GOP took it (decoding, conversion,
// drawing; what the other channels take of the processors shows in it too) against the time
// the picture lasts at the speed played. What it owes adds up; once that amounts to half a GOP
// of stream time the channel falls back, which puts it back on the clock at the next key frame.
// A picture shown more than half a GOP behind the playback clock makes it fall back as well. It
// tries every picture again after a pause that doubles with each fall-back in a row, spread a
// little by channel so that channels which fell back together do not all come back together;
// not at all while its pictures cost more than a processor of its own could decode at the
// speed played (at 32x a channel would need 800 pictures a second).
//
// The choice is made per GOP: the reader queues a GOP's delta frames only when the channel wants
// them as the GOP's key frame is cut (and marks that key frame), so a GOP is either whole or its
// key frame alone, and no delta frame ever reaches the decoder without what it refers to.
//
// Decoder thread only, except WantsDeltas' answer, which the decoder publishes for the reader.

#include <cstdint>

namespace vembra {

class FastPlayGovernor {
public:
    // The first retry after a fall-back, and the longest.
    static constexpr std::int64_t kFirstRetryMs = 2000;
    static constexpr std::int64_t kLongestRetryMs = 16000;
    // Every picture kept up this long: the next fall-back waits the first retry again.
    static constexpr std::int64_t kSteadyMs = 10000;
    // Pictures shown after a reset before lateness counts.
    static constexpr int kSettlePictures = 25;

    explicit FastPlayGovernor(int channel = 0) : m_channel(channel) {}

    // A new speed or a seek: every picture is tried again at once. gopWhole: the GOP under way
    // has been decoded whole so far (the speed changed within it), so its delta frames go on.
    void Reset(std::int64_t nowMs, bool gopWhole = false);
    // Whether GOPs cut from now on should carry their delta frames (a retry that is due
    // switches them on).
    bool WantsDeltas(std::int64_t nowMs);
    // At a key frame: deltasQueued tells whether its GOP's delta frames follow it. Returns
    // whether they are decoded.
    bool BeginGop(bool deltasQueued, std::int64_t nowMs);
    // The GOP being decoded is decoded whole.
    bool GopWhole() const { return m_gopWhole; }
    // A picture of a whole GOP cost busyMs of wall time (cpuMs of it the decoder's own processor
    // time) and lasts pictureMs of stream time, played at speed; a GOP lasts gopMs of stream
    // time. True when the channel falls back to key frames here (the rest of the GOP is not
    // decoded).
    bool PictureDecoded(double busyMs, double cpuMs, double pictureMs, double speed, double gopMs,
                        std::int64_t nowMs);
    // A picture of a whole GOP was shown lagMs of stream time behind the playback clock (the
    // reader or the processors may hold a channel back where its own pictures cost little).
    // True when the channel falls back to key frames here. The first pictures after a reset
    // are not judged: the clock starts at the first picture, and the pacers take a moment to
    // follow it.
    bool PictureShownLate(double lagMs, double gopMs, std::int64_t nowMs);

    bool KeyFramesOnly() const { return !m_all; }
    // Fall-backs since construction (for the statistics).
    int FallBacks() const { return m_fallBacks; }

private:
    std::int64_t RetryDelayMs() const;
    void FallBack(std::int64_t nowMs);
    // Every picture would need more than a processor of its own at this speed: no retry helps.
    bool Hopeless() const;

    const int m_channel;
    bool m_all = true;        // every picture is wanted
    bool m_gopWhole = false;  // the GOP being decoded is decoded whole
    double m_owedMs = 0;      // wall time the channel is behind its pictures
    std::int64_t m_retryAt = 0;
    std::int64_t m_allSince = 0;
    int m_failuresInRow = 0;
    int m_shownSinceReset = 0;
    // The processor time a picture of a whole GOP costs (ms, a running mean; 0 = not known
    // yet), and the picture period and speed it was measured at.
    double m_costMs = 0;
    double m_pictureMs = 0;
    double m_speed = 0;
    int m_fallBacks = 0;
};

}  // namespace vembra
