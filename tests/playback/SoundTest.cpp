// The sound device ring and the audio context's decoding and volume rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/CAudioCtx.h"
#include "pipeline/RunningSoundClock.h"
#include "platform/NullSoundDevice.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

// 40 ms sound frames, as a recorder writes one per picture at 25 pictures per second.
constexpr std::int64_t kFrameUs = 40000;
constexpr std::int64_t kT0 = 1468570320000000;  // a recorder's stream clock (µs since 1970)

// How closely the device keeps to the wall clock depends on how busy the machine is; what a
// test can hold it to is that it never runs ahead of it and notifies once per block, at the
// block's middle.
TEST(SoundDevice, NullDeviceNeverRunsAheadOfRealTimeAndNotifiesOncePerBlock) {
    CAutoResetEvent notify;  // outlives the device's playback thread, which signals it
    NullSoundDevice dev;
    ASSERT_TRUE(dev.OpenDevice());
    ASSERT_TRUE(dev.CreateStream(&notify));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(dev.Play());
    // The first notification comes when the play cursor passes the middle of block 0 (192 ms),
    // the next one 384 ms later.
    ASSERT_TRUE(notify.WaitFor(5000ms));
    const auto first = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(notify.WaitFor(5000ms));
    const auto second = std::chrono::steady_clock::now() - start;
    using Ms = std::chrono::duration<double, std::milli>;
    EXPECT_GE(Ms(first).count(), 192 - 5);
    EXPECT_GE(Ms(second).count(), 576 - 5);
    int play = 0, write = 0;
    dev.GetCursors(&play, &write);
    EXPECT_EQ(play % SoundDevice::kBlockBytes, SoundDevice::kBlockBytes / 2);
    dev.StopPlayback();
}

TEST(SoundDevice, TheHeardPositionMovesBetweenCursorStepsAndNeverAheadOfTheSpeaker) {
    CAutoResetEvent notify;  // outlives the device's playback thread, which signals it
    NullSoundDevice dev;
    ASSERT_TRUE(dev.OpenDevice());
    ASSERT_TRUE(dev.CreateStream(&notify));
    EXPECT_EQ(dev.HeardOffset(), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(dev.Play());
    // Sampled every few milliseconds, the heard position (16 bytes a millisecond) is found
    // between the play cursor's steps, within the piece being played, and never past what the
    // wall clock allows.
    int betweenSteps = 0;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(7ms);
        int play = 0, write = 0;
        dev.GetCursors(&play, &write);
        const int heard = dev.HeardOffset();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LE(heard / 16.0, ms + 1);
        EXPECT_GE(heard, play);
        EXPECT_LE(heard, play + 384);  // within the piece being played
        betweenSteps += heard > play;
    }
    EXPECT_GT(betweenSteps, 0);
    dev.StopPlayback();
}

TEST(SoundDevice, LockWrapsAtTheRingEndAndRejectsBadAreas) {
    CAutoResetEvent notify;  // outlives the device's playback thread, which signals it
    NullSoundDevice dev;
    ASSERT_TRUE(dev.OpenDevice());
    ASSERT_TRUE(dev.CreateStream(&notify));
    std::uint8_t *p1, *p2;
    int n1, n2;
    ASSERT_TRUE(dev.Lock(SoundDevice::kRingBytes - 100, 300, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 100);
    EXPECT_EQ(n2, 200);
    EXPECT_NE(p2, nullptr);
    dev.Unlock();
    EXPECT_FALSE(dev.Lock(-1, 10, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(dev.Lock(0, SoundDevice::kRingBytes + 1, &p1, &n1, &p2, &n2));
}

TEST(AudioCtx, VolumeBelowTheMuteLimitIsSilence) {
    EXPECT_EQ(CAudioCtx::EffectiveVolume(-3000), -10000);
    EXPECT_EQ(CAudioCtx::EffectiveVolume(-2699), -2699);
    EXPECT_EQ(CAudioCtx::EffectiveVolume(0), 0);
}

TEST(AudioCtx, DriftCorrectionTakesAQuarterOfEachMeasurementAndAtMost66Ms) {
    // A single measurement 40 ms off (a late device thread, a window correction of the sound
    // clock) moves the clock by 10 ms, not by all of it; a large drift still goes 66 ms a frame.
    const std::pair<int, int> cases[] = {{0, 0},     {1, 1},    {-1, -1},   {40, 10},
                                         {-40, -10}, {264, 66}, {5000, 66}, {-5000, -66}};
    for (const auto& [drift, step] : cases) EXPECT_EQ(CAudioCtx::DriftStepMs(drift), step) << drift;
}

TEST(RunningSoundClock, RunsOnThroughLateStampsAndFollowsRealChanges) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> stampError;  // carried clock minus the frame's true clock (µs)
        std::int64_t jumpAt;                   // frame from which the true clock is 5 s later, or -1
        std::int64_t rateError;                // true clock runs this much faster per frame (µs)
        int settledFrom;                       // frames from here on get their true clock exactly
    };
    // A stamp taken from a later picture of another channel: one, two or three picture
    // periods late, about one frame in six, now and then two in a row.
    std::vector<std::int64_t> late(100, 0);
    for (std::size_t i = 3; i < late.size(); i += 6)
        late[i] = kFrameUs * static_cast<std::int64_t>(1 + i / 6 % 3);
    late[40] = late[41] = 2 * kFrameUs;
    std::vector<std::int64_t> badStart = late;
    badStart[0] = 3 * kFrameUs;
    const Case cases[] = {
        {"late stamps", late, -1, 0, 0},
        {"a late first stamp is put right after a window", badStart, -1, 0, 25},
        {"a gap in the recording is taken at once", late, 60, 0, 0},
        // 1 ms a second: the clock lags by less than two windows' worth, never more.
        {"sound slightly slower than the time records", std::vector<std::int64_t>(100, 0), -1, 40, -1},
    };
    for (const Case& c : cases) {
        RunningSoundClock clock;
        std::int64_t worst = 0;
        for (int i = 0; i < 100; ++i) {
            std::int64_t truth = kT0 + i * kFrameUs + i * c.rateError;
            if (c.jumpAt >= 0 && i >= c.jumpAt) truth += 5'000'000;
            const std::int64_t got = clock.Take(truth + c.stampError[static_cast<std::size_t>(i)], kFrameUs);
            if (c.settledFrom >= 0 && i >= c.settledFrom) {
                EXPECT_EQ(got, truth) << c.what << ", frame " << i;
            }
            // Past the first window (25 frames) no case strays by more than 2 ms.
            if (i >= 25) worst = std::max<std::int64_t>(worst, std::llabs(got - truth));
        }
        EXPECT_LE(worst, 2000) << c.what;
    }
    // A restart (the reader took a time record afresh) takes the next stamp as it is.
    RunningSoundClock clock;
    clock.Take(kT0, kFrameUs);
    clock.Restart();
    EXPECT_EQ(clock.Take(kT0 + 300000, kFrameUs), kT0 + 300000);
    EXPECT_EQ(clock.Next(), kT0 + 340000);
}

TEST(AudioCtx, RingBlocksCarryTheRunningSoundClockNotTheFramesStamps) {
    // Channel 1's sound through the real audio thread and the null device: each 384 ms block
    // of the ring starts inside a frame, several of them late-stamped; after frame 60 the
    // recording jumps 5 s ahead. Block b starts 384 ms after block b-1 in stream time.
    CABuffer2 queue;
    ASSERT_TRUE(queue.Init(2u << 20, 16u << 10, true));
    FrameDesc w;
    queue.Rewind(w);
    constexpr int kFrames = 100;  // 4 s: the thread never runs dry during the test
    const auto truth = [](int frame) { return kT0 + frame * kFrameUs + (frame >= 60 ? 5'000'000 : 0); };
    for (int i = 0; i < kFrames; ++i) {
        FrameDesc f;
        f.data = w.data;
        f.size = 640;
        f.type = kAudioPcm;
        f.time = static_cast<std::int32_t>(truth(i) / 1000000);
        // Blocks 1-4 begin in frames 9, 19, 28 and 38.
        const bool late = i == 9 || i == 19 || i == 28 || i == 38 || i % 7 == 3;
        f.clock = truth(i) + (late ? 2 * kFrameUs : 0);
        for (std::uint32_t k = 0; k < f.size; ++k) f.data[k] = static_cast<std::uint8_t>(0x10 + k % 64);
        ASSERT_TRUE(queue.Push(f));
        w.data = f.data;
    }
    PlaybackState st;
    NullSoundDeviceFactory devices;
    CAudioCtx audio(&st, &devices);
    audio.SyncToTimeRecord(kT0, 0);  // as the reader does at the first time record
    ASSERT_TRUE(audio.StartChannel(nullptr, 0, &queue));
    // Block 7 (2688 ms of sound in, after the jump) is written about 2.3 s after the start.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (audio.BlockClock(7) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    audio.Stop(5000);
    const auto blockStart = [&](int b) {
        // The true clock of the sound at byte b x 6144 of the stream: frame and offset in it.
        const std::int64_t us = std::int64_t{b} * 384000;
        const int frame = static_cast<int>(us / kFrameUs);
        return truth(frame) + us % kFrameUs;
    };
    for (int b = 0; b <= 7; ++b) EXPECT_EQ(audio.BlockClock(b), blockStart(b)) << "block " << b;
    // The sound anchored the master clock.
    EXPECT_NE(st.clock.Get().baseClock, 0);
}

TEST(AudioCtx, DecodesPcmSilenceAndFourBitAdpcm) {
    PlaybackState st;
    CAudioCtx audio(&st, nullptr);
    std::vector<std::uint8_t> out(100, 0xEE);
    const std::uint8_t pcm[6] = {1, 2, 3, 4, 5, 6};
    auto r = audio.Decode(out.data(), 4, pcm, 6, kAudioPcm, 0);
    EXPECT_EQ(r.consumed, 4);
    EXPECT_EQ(r.produced, 4);
    EXPECT_EQ(out[3], 4);
    r = audio.Decode(out.data(), 50, nullptr, 0, kAudioSilence, 0x7A);
    EXPECT_EQ(r.produced, 50);
    EXPECT_EQ(out[49], 0x7A);
    // 80 bytes of G.726 at 32 kbit/s are 160 samples.
    std::vector<std::uint8_t> adpcm(80, 0x5A), decoded;
    ASSERT_TRUE(audio.DecodeG726(adpcm.data(), 80, decoded));
    EXPECT_EQ(decoded.size(), 320u);
}

}  // namespace
}  // namespace vembra
