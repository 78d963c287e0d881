// The frame pacer, the speed ladder, the presentation rectangles and the synchronisation.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pipeline/CFpsCtrl.h"
#include "pipeline/PlaybackState.h"
#include "pipeline/Renderer.h"

namespace vembra {
namespace {

using namespace std::chrono_literals;

TEST(SpeedLadder, IndexIsClampedToTheLadder) {
    EXPECT_EQ(LadderSpeed(13), 32);
    EXPECT_EQ(LadderSpeed(-1), 0.03125);
    EXPECT_EQ(LadderSpeed(kNormalSpeedIndex), 1.0);
    EXPECT_EQ(LadderSpeed(1), 0.04166666);
}

TEST(FpsCtrl, SlowPictureShortensTheNextWaitByHalfTheDifference) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    CFpsCtrl pacer(30, 0);
    pacer.SetSpeed(1.0);
    pacer.Reset(1'000'000);  // a time record anchors the pacer
    const auto firstStart = Clock::now();
    pacer.Update(1'000'000, 30);  // first picture: nothing elapsed yet
    const auto firstEnd = Clock::now();
    std::this_thread::sleep_for(50ms);
    const auto secondStart = Clock::now();
    pacer.Update(1'033'333, 30);
    const auto secondEnd = Clock::now();
    // The picture lasted 33 ms but took at least 50: half the difference comes off the next
    // wait. A loaded machine may sleep longer, so the bounds follow the time really spent.
    const int shortest = ms(secondStart - firstEnd);
    const int longest = ms(secondEnd - firstStart) + 1;
    EXPECT_LE(pacer.NextWait(), (33 - shortest) / 2 + 1);
    EXPECT_GE(pacer.NextWait(), (33 - longest) / 2 - 1);
    EXPECT_LT(pacer.NextWait(), 0);
}

TEST(FpsCtrl, TheSynchronisationsExtraDelayIsNotTakenBackByTheNextUpdate) {
    CFpsCtrl pacer(25, 0);
    pacer.SetSpeed(1.0);
    pacer.Reset(1'000'000);
    pacer.Update(1'000'000, 25);
    // A picture period of 40 ms with 30 ms more added by the synchronisation: the channel
    // was ahead of the clock and is meant to fall back by those 30 ms for good.
    std::this_thread::sleep_for(40ms);
    pacer.AddDelay(30);
    pacer.Wait();
    pacer.Update(1'040'000, 25);
    EXPECT_GE(pacer.NextWait(), -8);  // not (40 - 70) / 2 = -15
    EXPECT_LE(pacer.NextWait(), 0);
}

TEST(FpsCtrl, WaitStaysWithinTwoSecondsPerShownPictureRate) {
    CFpsCtrl pacer(30, 0);
    pacer.SetSpeed(1.0);
    std::uint32_t clock = 1'000'000;
    pacer.Update(clock, 30);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(5ms);
        clock += 1'000'000;  // each picture claims a second: the wait would grow without bound
        pacer.Update(clock, 30);
    }
    EXPECT_EQ(pacer.NextWait(), 66);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(20ms);
        pacer.Update(clock, 30);  // no clock progress while time passes
    }
    EXPECT_EQ(pacer.NextWait(), -66);
}

TEST(FpsCtrl, ClockJumpIsIgnoredBelowSpeedSixteen) {
    CFpsCtrl pacer(25, 0);
    pacer.SetSpeed(1.0);
    pacer.Reset(1'000'000);
    pacer.Update(1'000'000 + 5'000'000, 25);  // 5 s jump: a gap, not a picture period
    EXPECT_LT(pacer.NextWait(), 3);
}

TEST(FpsCtrl, ZeroFrameRateNeitherClampsNorDividesByZero) {
    using Clock = std::chrono::steady_clock;
    CFpsCtrl pacer(0, 0);
    pacer.SetSpeed(-1.0);
    EXPECT_EQ(pacer.FrameRate(), 1);
    const auto start = Clock::now();
    pacer.Update(0, 0);  // no clock, backward, no rate: the interval of a rate of 1
    EXPECT_EQ(pacer.NextWait(), 1000);
    pacer.Update(1000, 0);  // a picture of 1 ms
    const int spent =
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
        1;
    // No picture period bounds the wait: it keeps its second, corrected by the millisecond of
    // this picture less the time that passed between the two updates.
    EXPECT_LE(pacer.NextWait(), 1001);
    EXPECT_GE(pacer.NextWait(), 1000 + (1 - spent) / 2 - 1);

    // Nor is there a period for the synchronisation to correct by: it measures channel 2's
    // offset to the master but adds no delay.
    PlaybackState st;
    CFpsCtrl p0(0, 0), p1(0, 1);
    st.pacers[0] = &p0;
    st.pacers[1] = &p1;
    st.clock.SetMaster(0);  // no start countdown: a rate of 25 would add 60 ms here
    st.Synchronise(0, 5'000'000, 0);
    st.Synchronise(1, 6'000'000, 0);
    EXPECT_EQ(p1.offsetToMaster.load(), 1000);
    EXPECT_EQ(p1.ExtraDelay(), 0);
}

TEST(Synchronise, AheadChannelWaitsLongerLaggingChannelShorterAfterCountdown) {
    PlaybackState st;
    CFpsCtrl p0(25, 0), p1(25, 1);
    st.pacers[0] = &p0;
    st.pacers[1] = &p1;
    st.SetPresentedSpeed(1.0);
    // Channel 0 becomes master; the countdown runs out over seven pictures.
    for (int i = 0; i < 8; ++i) st.Synchronise(0, 10'000'000 + i * 40'000, 25);
    EXPECT_EQ(st.clock.Get().masterChannel, 0);
    EXPECT_EQ(st.clock.Get().startCountdown, 0);
    const std::int64_t expected = st.clock.Get().expectedClock;
    st.Synchronise(1, expected + 20'000, 25);  // 20 ms ahead
    EXPECT_EQ(p1.offsetToMaster.load(), 20);
    EXPECT_EQ(p1.ExtraDelay(), 20);
    p1.Wait();
    st.Synchronise(1, expected - 500'000, 25);  // far behind: at most 1.5 picture periods
    EXPECT_EQ(p1.ExtraDelay(), -60);
}

TEST(Synchronise, TenMinuteMoveKeepsTheExpectedClock) {
    PlaybackState st;
    CFpsCtrl p0(25, 0), p1(25, 1);
    st.pacers[0] = &p0;
    st.pacers[1] = &p1;
    st.SetPresentedSpeed(1.0);
    const std::int64_t now = static_cast<std::int64_t>(TickMs());
    const std::int64_t c = 1'700'000'000'000'000;
    st.clock.AnchorAtTick(c, now - 600'500);  // anchored ten minutes and half a second ago
    st.clock.SetMaster(CMasterClock::kClockDriven);
    st.Synchronise(1, c + 600'500'000, 25);
    EXPECT_EQ(st.clock.Get().baseClock, c + 600'000'000);
    EXPECT_EQ(st.clock.Get().baseTick, now - 500);
    EXPECT_NEAR(static_cast<double>(st.clock.Get().expectedClock), static_cast<double>(c + 600'500'000),
                20'000);
    EXPECT_LE(std::abs(p1.offsetToMaster.load()), 20);
}

TEST(Synchronise, FarChannelReanchorsThroughTheSound) {
    struct Sound : IClockSound {
        void RequestAnchor() override { ++anchors; }
        void ShiftDriftStart(std::int64_t) override {}
        void SetPause(bool) override {}
        int anchors = 0;
    } sound;
    PlaybackState st;
    CFpsCtrl p0(25, 0);
    st.pacers[0] = &p0;
    st.sound[0] = &sound;
    st.SetPresentedSpeed(1.0);
    st.clock.Anchor(1'700'000'000'000'000, 0);
    st.clock.SetMaster(3);
    st.Synchronise(0, 1'700'000'000'000'000 + 200'000'000, 25);  // 200 s away
    EXPECT_EQ(sound.anchors, 1);
    EXPECT_EQ(st.clock.Get().masterChannel, 0);
}

TEST(Synchronise, ANewSpeedRunsOnFromWhereTheClockStands) {
    // Ten seconds after the anchor at normal speed the clock stands ten seconds on; at a
    // quarter of the speed from then on it must go on from there, not fall back to the anchor
    // plus a quarter of the ten seconds (the channels would wait for it for 7.5 s).
    PlaybackState st;
    CFpsCtrl p0(25, 0);
    st.pacers[0] = &p0;
    const std::int64_t now = static_cast<std::int64_t>(TickMs());
    const std::int64_t c = 1'700'000'000'000'000;
    st.clock.AnchorAtTick(c, now - 10'000);
    st.clock.SetMaster(CMasterClock::kClockDriven);
    st.Synchronise(0, c + 10'000'000, 25);  // still at normal speed: nothing moves
    EXPECT_NEAR(static_cast<double>(st.clock.ClockAt(now, 1.0)), static_cast<double>(c + 10'000'000), 50'000);
    double previous = 1.0;
    for (const double speed : {0.25, -1.0, -2.0}) {
        const std::int64_t tick = static_cast<std::int64_t>(TickMs());
        const std::int64_t at = st.clock.ClockAt(tick, previous);  // where the clock stands
        st.SetPresentedSpeed(speed);
        st.Synchronise(0, at, speed < 0 ? -25 : 25);
        EXPECT_NEAR(static_cast<double>(st.clock.ClockAt(tick, speed)), static_cast<double>(at), 50'000)
            << speed;
        EXPECT_NEAR(static_cast<double>(st.clock.ClockAt(tick + 1000, speed)),
                    static_cast<double>(at) + speed * 1'000'000, 50'000)
            << speed;
        previous = speed;
    }
}

TEST(Synchronise, AfterAJumpTheNextPictureAnchorsTheClockUnlessTheSoundDidFirst) {
    PlaybackState st;
    CFpsCtrl p0(25, 0);
    st.pacers[0] = &p0;
    st.SetPresentedSpeed(1.0);
    const std::int64_t c = 1'700'000'000'000'000;
    // Not anchored (no sound): forwards the channels keep following their master.
    st.clock.AnchorAtNextPicture();
    st.Synchronise(0, c, 25);
    EXPECT_EQ(st.clock.Get().baseClock, 0);
    // Anchored, then a jump (a pause of ten seconds, a seek): the next picture anchors it.
    st.clock.AnchorAtTick(c, static_cast<std::int64_t>(TickMs()) - 10'000);
    st.clock.AnchorAtNextPicture();
    st.Synchronise(0, c + 40'000, 25);
    EXPECT_EQ(st.clock.Get().baseClock, c + 40'000);
    EXPECT_NEAR(static_cast<double>(st.clock.Get().baseTick), static_cast<double>(TickMs()), 50);
    // The sound anchoring first makes the picture's anchor unnecessary.
    st.clock.AnchorAtNextPicture();
    st.clock.Anchor(c + 5'000'000, 100);
    st.Synchronise(0, c + 80'000, 25);
    EXPECT_EQ(st.clock.Get().baseClock, c + 5'000'000);
}

TEST(Presentation, KeepRatioAndCropRectangles) {
    EXPECT_EQ(KeepRatioRect(640, 480, 1280, 720), (PixelRect{0, 60, 640, 420}));
    EXPECT_EQ(KeepRatioRect(1000, 300, 1280, 720), (PixelRect{233, 0, 767, 300}));
    const int crop[4] = {8, 0, -8, 0};
    EXPECT_EQ(CropRect(crop, 1280, 720), (PixelRect{8, 0, 1272, 720}));
}

}  // namespace
}  // namespace vembra
