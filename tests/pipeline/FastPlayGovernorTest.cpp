// From 2x on: every picture while a channel keeps up with the clock, key frames only when it
// falls behind, and every picture tried again later.

#include <gtest/gtest.h>

#include "pipeline/FastPlayGovernor.h"

namespace vembra {
namespace {

constexpr double kPictureMs = 40;  // 25 pictures a second
constexpr double kGopMs = 1000;

// Feeds whole-GOP pictures of busyMs each (cpuMs of processor time) at speed, 1 ms of wall time
// apart, until the channel falls back (or n pictures); returns how many it decoded whole.
int FeedUntilFallBack(FastPlayGovernor& g, double busyMs, double speed, std::int64_t& now, int n = 1000,
                      double cpuMs = 1.0) {
    for (int i = 1; i <= n; ++i) {
        if (g.PictureDecoded(busyMs, cpuMs, kPictureMs, speed, kGopMs, now++)) return i;
    }
    return n;
}

TEST(FastPlayGovernor, FallsBackOnceMoreThanHalfAGopIsOwedAndOnlyThen) {
    struct Case {
        double busyMs, speed;
        int fallsBackAt;  // picture, or 0 for never (within 1000)
    } cases[] = {
        {19.0, 2, 0},    // 20 ms a picture at 2x: keeps up
        {21.0, 2, 251},  // owes 1 ms a picture: beyond 250 ms owed, half a GOP at 2x
        {3.0, 32, 9},    // owes 1.75 ms a picture: half a GOP (15.6 ms at 32x) after 9
        {9.0, 4, 0},     // 10 ms a picture at 4x: keeps up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.busyMs << " ms at " << c.speed << "x");
        FastPlayGovernor g(0);
        std::int64_t now = 1000;
        g.Reset(now);
        ASSERT_TRUE(g.BeginGop(true, now));
        const int at = FeedUntilFallBack(g, c.busyMs, c.speed, now);
        if (c.fallsBackAt == 0) {
            EXPECT_EQ(at, 1000);
            EXPECT_FALSE(g.KeyFramesOnly());
        } else {
            EXPECT_EQ(at, c.fallsBackAt);
            EXPECT_TRUE(g.KeyFramesOnly());
            EXPECT_FALSE(g.GopWhole()) << "the rest of the GOP is not decoded";
            EXPECT_FALSE(g.WantsDeltas(now));
        }
    }
}

TEST(FastPlayGovernor, TimeAheadOfTheClockIsNotBanked) {
    FastPlayGovernor g(0);
    std::int64_t now = 1000;
    g.Reset(now);
    ASSERT_TRUE(g.BeginGop(true, now));
    // A channel that waited for the clock for a long while falls behind as fast as a new one.
    EXPECT_EQ(FeedUntilFallBack(g, 0.0, 32, now, 500), 500);
    EXPECT_EQ(FeedUntilFallBack(g, 3.0, 32, now), 9);
}

TEST(FastPlayGovernor, TriesEveryPictureAgainAfterAPauseThatDoublesAndStartsAtAKeyFrame) {
    // Channel 2 waits a quarter more than channel 0: channels that fell back together come
    // back one by one.
    for (const int channel : {0, 2}) {
        SCOPED_TRACE(channel);
        FastPlayGovernor g(channel);
        std::int64_t now = 0;
        g.Reset(now);
        std::int64_t expected[] = {2000, 4000, 8000, 16000, 16000};
        for (std::int64_t delay : expected) {
            delay += delay * channel / 8;
            ASSERT_TRUE(g.BeginGop(true, now));
            FeedUntilFallBack(g, 3.0, 32, now);
            const std::int64_t fellBackAt = now - 1;
            EXPECT_FALSE(g.WantsDeltas(fellBackAt + delay - 1));
            // Due: the reader is asked for delta frames again, but a GOP whose key frame came
            // without them is still played as a key frame alone.
            now = fellBackAt + delay;
            EXPECT_TRUE(g.WantsDeltas(now));
            EXPECT_FALSE(g.BeginGop(false, now));
        }
        EXPECT_EQ(g.FallBacks(), 5);
    }
}

TEST(FastPlayGovernor, APictureShownMoreThanHalfAGopBehindTheClockFallsBackToo) {
    FastPlayGovernor g(0);
    std::int64_t now = 0;
    g.Reset(now);
    ASSERT_TRUE(g.BeginGop(true, now));
    // While the clock settles nothing counts.
    for (int i = 1; i < FastPlayGovernor::kSettlePictures; ++i)
        EXPECT_FALSE(g.PictureShownLate(5000, kGopMs, now));
    EXPECT_FALSE(g.PictureShownLate(500, kGopMs, now));
    EXPECT_TRUE(g.PictureShownLate(501, kGopMs, now));
    EXPECT_TRUE(g.KeyFramesOnly());
    // Key frames alone are as late as the reader makes them: nothing more to give up.
    EXPECT_FALSE(g.PictureShownLate(5000, kGopMs, now));
    EXPECT_EQ(g.FallBacks(), 1);
}

TEST(FastPlayGovernor, NoRetryWhileAPictureCostsMoreProcessorTimeThanItLastsAtTheSpeed) {
    FastPlayGovernor g(0);
    std::int64_t now = 0;
    g.Reset(now);
    ASSERT_TRUE(g.BeginGop(true, now));
    // 2 ms a picture at 32x: 64 ms of a processor for every 40 ms picture period.
    FeedUntilFallBack(g, 3.0, 32, now, 1000, 2.0);
    EXPECT_FALSE(g.WantsDeltas(now + 10 * FastPlayGovernor::kLongestRetryMs));
    // A new speed tries again.
    g.Reset(now);
    EXPECT_TRUE(g.WantsDeltas(now));
}

TEST(FastPlayGovernor, KeepingUpForTenSecondsOrANewSpeedForgetsEarlierFallBacks) {
    FastPlayGovernor g(0);
    std::int64_t now = 0;
    g.Reset(now);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(g.BeginGop(true, now));
        FeedUntilFallBack(g, 3.0, 32, now);
        now += 20000;
    }
    // Ten seconds without falling behind, then behind again: the first pause again.
    ASSERT_TRUE(g.BeginGop(true, now));
    now += FastPlayGovernor::kSteadyMs;
    FeedUntilFallBack(g, 3.0, 32, now);
    EXPECT_TRUE(g.WantsDeltas(now - 1 + FastPlayGovernor::kFirstRetryMs));

    // A new speed: every picture at once, and the GOP under way goes on when it was whole.
    ASSERT_TRUE(g.BeginGop(true, now));
    FeedUntilFallBack(g, 3.0, 32, now);
    g.Reset(now, true);
    EXPECT_TRUE(g.WantsDeltas(now));
    EXPECT_TRUE(g.GopWhole());
    g.Reset(now, false);
    EXPECT_FALSE(g.GopWhole());
}

}  // namespace
}  // namespace vembra
