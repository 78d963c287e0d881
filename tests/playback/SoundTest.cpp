// The sound device ring and the audio context's decoding and volume rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "pipeline/CAudioCtx.h"
#include "platform/NullSoundDevice.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

TEST(SoundDevice, NullDeviceConsumesInRealTimeWithOneNotificationPerBlock) {
    CAutoResetEvent notify;  // outlives the device's playback thread, which signals it
    NullSoundDevice dev;
    ASSERT_TRUE(dev.OpenDevice());
    ASSERT_TRUE(dev.CreateStream(&notify));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(dev.Play());
    // The first notification comes when the play cursor passes the middle of block 0 (192 ms),
    // the next one 384 ms later.
    ASSERT_TRUE(notify.WaitFor(2000ms));
    const auto first = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(notify.WaitFor(2000ms));
    const auto second = std::chrono::steady_clock::now() - start;
    using Ms = std::chrono::duration<double, std::milli>;
    EXPECT_NEAR(Ms(first).count(), 192, 40);
    EXPECT_NEAR(Ms(second).count(), 576, 60);
    int play = 0, write = 0;
    dev.GetCursors(&play, &write);
    EXPECT_EQ(play % SoundDevice::kBlockBytes, SoundDevice::kBlockBytes / 2);
    dev.StopPlayback();
}

TEST(SoundDevice, TheHeardPositionFollowsTheSpeakerBetweenCursorSteps) {
    CAutoResetEvent notify;  // outlives the device's playback thread, which signals it
    NullSoundDevice dev;
    ASSERT_TRUE(dev.OpenDevice());
    ASSERT_TRUE(dev.CreateStream(&notify));
    EXPECT_EQ(dev.HeardOffset(), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(dev.Play());
    // Sampled for a while, the heard position tracks the wall clock (16 bytes a
    // millisecond) to within a couple of milliseconds, never by cursor steps.
    double worst = 0;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(7ms);
        const int heard = dev.HeardOffset();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, std::abs(ms - heard / 16.0));
        int play = 0, write = 0;
        dev.GetCursors(&play, &write);
        EXPECT_GE(heard, play);
        EXPECT_LE(heard, play + 384);  // within the piece being played
    }
    EXPECT_LT(worst, 15.0);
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
    // A sound frame's clock can be a picture period (40 ms) off its own start: such scatter
    // moves the clock by 10 ms, not by all of it; a large drift still goes 66 ms a frame.
    const std::pair<int, int> cases[] = {{0, 0},    {1, 1},     {-1, -1},   {40, 10},
                                         {-40, -10}, {264, 66}, {5000, 66}, {-5000, -66}};
    for (const auto& [drift, step] : cases) EXPECT_EQ(CAudioCtx::DriftStepMs(drift), step) << drift;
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
