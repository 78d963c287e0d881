// The whole engine over a simulated recorder's backup file: eight channels of real H.264,
// the reader thread, the decoders, the headless renderer and the null sound device.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "engine/IbpApi.h"
#include "platform/HeadlessRenderer.h"
#include "platform/NullSoundDevice.h"
#include "sim/SimScenario.h"
#include "support/SharedRecording.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

// One backup file for the whole suite: 8 channels, 320x240 at 25 pictures per second.
const std::string& EightChannelBackup() {
    return test::SharedBackup("eight.sd", {8, 320, 240, 25, 0.5});
}

// The same written as other recorders do: three slices a picture, nal_ref_idc 1, SEI.
const std::string& EightChannelVariedBackup() {
    return test::SharedBackup("eight-varied.sd", {8, 320, 240, 25, 0.5}, [](sim::PlanRequest& r) {
        r.slices = 3;
        r.nalRefIdc = 1;
        r.sei = true;
    });
}

struct EngineRig {
    explicit EngineRig(const std::string& source = EightChannelBackup()) {
        engine.reset(IbpCreate(&renderers, &sounds));
        kind = IbpSetSourceAddress(engine.get(), source.c_str());
    }
    int Shown(int ch) const {
        const CVideoCtx* v = engine->Video(ch);
        return v != nullptr ? v->GetStats().shown : 0;
    }
    // Waits until every channel showed at least n more pictures than given.
    bool WaitForPictures(int n, std::chrono::milliseconds limit = 10s) {
        std::array<int, kChannelCount> from{};
        for (int ch = 0; ch < kChannelCount; ++ch) from[ch] = Shown(ch);
        return WaitForPicturesSince(from, n, limit);
    }
    // Counted from pictures shown before a command: its pictures may come before the wait.
    bool WaitForPicturesSince(const std::array<int, kChannelCount>& from, int n,
                              std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            bool all = true;
            for (int ch = 0; ch < kChannelCount; ++ch) all = all && Shown(ch) >= from[ch] + n;
            if (all) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Plays row 1 from this many seconds after its start and waits for the first pictures of
    // every channel there.
    bool PlayFrom(int secondsIn, int pictures = 5) {
        const ListedEntry* first = IbpFirstEntry(engine.get());
        if (first == nullptr || !IbpPlay(engine.get(), first, 0)) return false;
        start = static_cast<int>(first->entry->Seconds(entry_off::kStartTime).value_or(0));
        IbpSeek(engine.get(), start + secondsIn);
        return WaitForPictures(pictures);
    }

    HeadlessRendererFactory renderers;
    NullSoundDeviceFactory sounds;
    std::unique_ptr<CIbpCtrl> engine;
    int kind = 0;
    int start = 0;  // row 1's start (recorder seconds), once PlayFrom ran
};

TEST(Engine, PlaysEightChannelsInStepAtTheStreamRate) {
    EngineRig rig;
    ASSERT_EQ(rig.kind, kSourceBackup);
    const ListedEntry* first = IbpFirstEntry(rig.engine.get());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(IbpPlay(rig.engine.get(), first, 0));
    ASSERT_TRUE(rig.WaitForPictures(10));
    std::array<int, kChannelCount> before{};
    for (int ch = 0; ch < kChannelCount; ++ch) before[ch] = rig.Shown(ch);
    std::this_thread::sleep_for(2s);
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto s = rig.engine->Video(ch)->GetStats();
        // 25 pictures per second, give or take the start of the clock and a loaded machine
        // (the rate itself is measured by the playback benchmark).
        EXPECT_GE(s.shown - before[ch], 30) << "channel " << ch + 1;
        EXPECT_LE(s.shown - before[ch], 60) << "channel " << ch + 1;
        lo = std::min(lo, s.lastClock);
        hi = std::max(hi, s.lastClock);
        EXPECT_EQ(IbpPictureWidth(rig.engine.get(), ch), 320);
    }
    // Sampled at one instant, the channels' last pictures lie within a few picture periods.
    EXPECT_LE(hi - lo, 200'000);
    IbpStop(rig.engine.get());
}

TEST(Engine, TurningDirectionRequestsASeekToChannelOnesTimeOnce) {
    EngineRig rig;
    // Far enough into the recording for several GOPs to play backwards.
    ASSERT_TRUE(rig.PlayFrom(20));
    PlaybackState& st = rig.engine->State();
    ASSERT_NE(IbpClockOfChannel(rig.engine.get(), 0), 0u);
    IbpSetSpeed(rig.engine.get(), 1.0);  // same speed: nothing happens
    EXPECT_EQ(st.seekTarget.load(), 0);
    const int at = st.presentationTime[0].load();
    IbpBackwardPlay(rig.engine.get());
    const int target = st.seekTarget.load();
    EXPECT_TRUE(target == at || target == 0) << "a seek to channel 1's time, or already carried out";
    EXPECT_EQ(st.speed.load(), -1.0);
    // Backward play goes on presenting pictures, going back in time.
    ASSERT_TRUE(rig.WaitForPictures(5));
    const auto s = rig.engine->Video(0)->GetStats();
    EXPECT_LT(s.lastClock, s.firstClock + 20'500'000);
    IbpStop(rig.engine.get());
    EXPECT_EQ(st.speed.load(), 1.0);
}

class EngineSteps : public ::testing::TestWithParam<bool> {};

TEST_P(EngineSteps, EveryStepMovesEveryChannelByOnePictureAndTheClocksStayTogether) {
    EngineRig rig(GetParam() ? EightChannelVariedBackup() : EightChannelBackup());
    CIbpCtrl* e = rig.engine.get();
    // Far enough into the recording for steps backwards to have pictures behind them.
    ASSERT_TRUE(rig.PlayFrom(10, 10));
    IbpPause(e, true);
    std::this_thread::sleep_for(300ms);

    const auto clocks = [&] {
        std::array<std::int64_t, kChannelCount> c{};
        for (int ch = 0; ch < kChannelCount; ++ch) c[ch] = e->Video(ch)->GetStats().lastClock;
        return c;
    };
    const std::int64_t framePeriod = 1'000'000 / 25;
    // Forwards, backwards and forwards again: a turn goes on from the picture shown. Forwards
    // after steps back the pictures stepped through come first, then those the decoder
    // decodes ahead; past them it goes on, across the next key frame (GOPs of 25 pictures).
    const double F = kStepForward, B = kStepBackward;
    int forwardAfterBack = 0;
    double last = F;
    for (const double step : {F, F, B, B, F, B, B, B, F, F, F, F, F, F, B, F}) {
        forwardAfterBack += step == F && last == B;
        last = step;
        std::array<int, kChannelCount> before{};
        for (int ch = 0; ch < kChannelCount; ++ch) before[ch] = rig.Shown(ch);
        const auto clocksBefore = clocks();
        if (step == kStepForward) {
            IbpStepForward(e);
        } else {
            IbpStepBackward(e);
        }
        ASSERT_TRUE(rig.WaitForPicturesSince(before, 1)) << "step " << step;
        // Time for any channel that would take more than its one picture.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(e->State().paused.load(), 1);
        const auto after = clocks();
        // A loaded machine may pause the channels a picture or two apart. A step forward moves
        // each from its own picture; a step back brings all to the picture before the earliest
        // one shown, which puts them together again.
        const std::int64_t earliest = *std::min_element(clocksBefore.begin(), clocksBefore.end());
        for (int ch = 0; ch < kChannelCount; ++ch) {
            EXPECT_EQ(rig.Shown(ch), before[ch] + 1) << "step " << step << ", channel " << ch + 1;
            const std::int64_t expected =
                step == kStepForward ? clocksBefore[ch] + framePeriod : earliest - framePeriod;
            EXPECT_EQ(after[ch], expected) << "step " << step << ", channel " << ch + 1;
        }
    }
    // Each step forward after steps back, at least, came from the pictures kept.
    for (int ch = 0; ch < kChannelCount; ++ch)
        EXPECT_GE(e->Video(ch)->GetStats().stepsFromRun, forwardAfterBack) << "channel " << ch + 1;
    IbpStop(e);
}

INSTANTIATE_TEST_SUITE_P(Recorders, EngineSteps, ::testing::Bool(),
                         [](const auto& recorder) { return recorder.param ? "Varied" : "Plain"; });

TEST(Engine, ResumingGoesOnFromThePictureShownAndTheClockKeepsEverySpeed) {
    EngineRig rig;
    CIbpCtrl* e = rig.engine.get();
    // A run that played backwards first: what it leaves behind must not reach the next run.
    ASSERT_TRUE(rig.PlayFrom(8));
    IbpBackwardPlay(e);
    std::this_thread::sleep_for(1s);
    IbpStop(e);

    ASSERT_TRUE(rig.PlayFrom(12, 10));
    IbpPause(e, true);
    std::this_thread::sleep_for(1s);
    std::array<std::int64_t, kChannelCount> paused{};
    for (int ch = 0; ch < kChannelCount; ++ch) {
        paused[ch] = e->ShownClock(ch);
        e->Video(ch)->RecordClocks(true);
    }
    IbpPause(e, false);
    ASSERT_TRUE(rig.WaitForPictures(3));
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto clocks = e->Video(ch)->GetStats().shownClocks;
        ASSERT_FALSE(clocks.empty());
        // The picture after the one the pause stood on, however long the pause was.
        EXPECT_EQ(clocks.front(), paused[ch] + 1'000'000 / 25) << "channel " << ch + 1;
        e->Video(ch)->RecordClocks(false);
    }

    // Stream time channel 1 moves in two seconds, at each speed (the last a turn forwards).
    const auto moved = [&](double speed) {
        if (speed == -1.0)
            IbpBackwardPlay(e);
        else
            IbpSetSpeed(e, speed);
        std::this_thread::sleep_for(800ms);  // the turn's first pictures
        const std::int64_t from = e->ShownClock(0);
        std::this_thread::sleep_for(2s);
        return static_cast<double>(e->ShownClock(0) - from) / 1e6;
    };
    for (const double speed : {-1.0, -0.5, 0.25}) {
        const double m = moved(speed);
        EXPECT_NEAR(m, 2 * speed, 0.3 * std::max(1.0, std::fabs(2 * speed))) << "speed " << speed;
    }
    IbpStop(e);
}

TEST(Engine, FastPlayDecodesEveryPictureAndShowsThemAtTheRecordingsRate) {
    EngineRig rig;
    CIbpCtrl* e = rig.engine.get();
    ASSERT_TRUE(rig.PlayFrom(2));
    IbpSetSpeed(e, 2.0);
    std::this_thread::sleep_for(300ms);  // the pictures queued at normal speed
    std::array<int, kChannelCount> deltasBefore{};
    for (int ch = 0; ch < kChannelCount; ++ch) {
        deltasBefore[ch] = e->Video(ch)->GetStats().deltasDecoded;
        e->Video(ch)->RecordClocks(true);
    }
    const std::int64_t from = e->ShownClock(0);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const double moved = static_cast<double>(e->ShownClock(0) - from) / 1e6;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SCOPED_TRACE(testing::Message() << "channel " << ch + 1);
        const auto stats = e->Video(ch)->GetStats();
        // Motion, not key frames alone (25 a second at 2x: two in a GOP of 25 would be shown).
        EXPECT_GT(stats.deltasDecoded - deltasBefore[ch], 25);
        const auto& clocks = stats.shownClocks;
        ASSERT_GE(clocks.size(), 10u);
        int nextPicture = 0;
        for (std::size_t i = 1; i < clocks.size(); ++i) {
            const std::int64_t step = clocks[i] - clocks[i - 1];
            // Every other picture: the window gets the recording's own rate, no more.
            EXPECT_GE(step, 60'000) << "picture " << i;
            if (step <= 100'000) ++nextPicture;
        }
        EXPECT_GE(nextPicture * 2, static_cast<int>(clocks.size()));
        e->Video(ch)->RecordClocks(false);
    }
    // The clock runs at twice the wall clock.
    EXPECT_NEAR(moved, 2 * wall, 0.6);
    IbpStop(e);
}

TEST(Engine, SurvivesRandomControlAndStillPlays) {
    EngineRig rig;
    CIbpCtrl* e = rig.engine.get();
    const ListedEntry* first = IbpFirstEntry(e);
    ASSERT_NE(first, nullptr);
    const int start = static_cast<int>(first->entry->Seconds(entry_off::kStartTime).value_or(0));
    ASSERT_TRUE(IbpPlay(e, first, 0));
    std::mt19937 random(7);
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i) {
        switch (random() % 9) {
            case 0:
                IbpStop(e);
                break;
            case 1:
                IbpPlay(e, first, 0);
                break;
            case 2:
                IbpSeek(e, start + static_cast<int>(random() % 30));
                break;
            case 3:
                IbpChooseLadderIndex(e, static_cast<int>(random() % 13));
                break;
            case 4:
                IbpPause(e, random() % 2 == 0);
                break;
            case 5:
                IbpStepForward(e);
                break;
            case 6:
                IbpStepBackward(e);
                break;
            case 7:
                IbpBackwardPlay(e);
                break;
            default:
                IbpSetSpeed(e, 1.0);
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 8));
    }
    IbpStop(e);
    // Bounded: no operation hung.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 60s);
    ASSERT_TRUE(IbpPlay(e, first, 0));
    EXPECT_TRUE(rig.WaitForPictures(20));
    IbpStop(e);
}

}  // namespace
}  // namespace vembra
