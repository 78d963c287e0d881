// The timeline finds each planted fault with its cause, and the planted GPS offset to the
// second, on backup files the recorder simulator writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "evidence/Timeline.h"
#include "sim/SimScenario.h"
#include "storage/MediumIndex.h"
#include "support/CliRunner.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using namespace vembra::sim;

struct Planted {
    const char* name;
    PlanRequest request;
    GapCause cause;
    int channel;          // 0-based, -1 all channels
    std::int64_t amount;  // the gap's amount, or -1 to leave it unchecked
};

// A clock jump shows between two consecutive chunks, which may lie a second apart besides.
bool AmountMatches(const TimelineGap& g, std::int64_t planted) {
    if (g.cause == GapCause::ClockForward || g.cause == GapCause::ClockBack)
        return g.amount == planted || g.amount == planted + 1;
    return g.amount == planted;
}

std::vector<Planted> Cases() {
    std::vector<Planted> cases;
    auto base = [] {
        PlanRequest r;
        r.minutes = 0.25;
        r.channels = 3;
        r.gpsOffset = 7203;
        return r;
    };
    PlanRequest forward = base();
    forward.clockJumps = {{6, 3600}};
    cases.push_back({"clock_forward", forward, GapCause::ClockForward, -1, 3600});
    PlanRequest back = base();
    back.clockJumps = {{6, -30}};
    cases.push_back({"clock_back", back, GapCause::ClockBack, -1, -30});
    PlanRequest camera = base();
    camera.cameraLosses = {{1, 5}};
    cases.push_back({"camera_lost", camera, GapCause::CameraLost, 1, -1});
    PlanRequest damaged = base();
    damaged.damagedTrailers = 1;
    cases.push_back({"damaged", damaged, GapCause::Damaged, -2, 1});  // -2: the damaged chunk's channel
    PlanRequest restart = base();
    restart.scenario = "gaps";
    restart.minutes = 0.2;
    cases.push_back({"restart", restart, GapCause::Restart, -1, -1});
    return cases;
}

TEST(Timeline, FindsEachPlantedGapWithItsCauseAndTheGpsOffset) {
    test::TempDir dir;
    for (Planted& c : Cases()) {
        SCOPED_TRACE(c.name);
        c.request.kind = MediumKind::Backup;
        const auto path = (dir / (std::string(c.name) + ".sd")).string();
        const WrittenMedium made = RecordMedium(path, MakePlan(c.request));
        CStoReader reader;
        CMediumIndex index(reader);
        ASSERT_NE(index.Load(ClassifySource(path)), nullptr) << index.Result().detail;
        const Timeline tl = BuildTimeline(index, {});

        int channel = c.channel;
        if (channel == -2) {
            ASSERT_EQ(made.damaged.size(), 1u);
            channel = made.damaged[0].channel;
        }
        const auto found = std::find_if(tl.gaps.begin(), tl.gaps.end(), [&](const TimelineGap& g) {
            return g.cause == c.cause && g.channel == channel;
        });
        ASSERT_NE(found, tl.gaps.end());
        if (c.amount != -1) {
            EXPECT_TRUE(AmountMatches(*found, c.amount)) << found->amount;
        }
        if (c.cause == GapCause::Damaged) {
            // Bounded by the channel's own chunks around the damaged one.
            EXPECT_LT(found->afterChunk, made.damaged[0].sequence);
            EXPECT_GT(found->beforeChunk, made.damaged[0].sequence);
        }
        // Nothing else is blamed: every gap found has the planted cause.
        for (const TimelineGap& g : tl.gaps) EXPECT_EQ(g.cause, c.cause) << GapCauseText(g.cause);

        // The clock: 7203 s ahead of UTC is zone +2 with the clock 3 s fast.
        ASSERT_TRUE(tl.gps.startOffset.has_value());
        EXPECT_DOUBLE_EQ(*tl.gps.startOffset, 7203.0);
        ASSERT_TRUE(tl.gps.zoneMinutes.has_value());
        EXPECT_EQ(*tl.gps.zoneMinutes, 120);
        EXPECT_DOUBLE_EQ(tl.gps.clockError, 3.0);
        const bool clockMoved = c.cause == GapCause::ClockForward || c.cause == GapCause::ClockBack;
        if (clockMoved) {
            // After the jump every fix disagrees by the jump.
            ASSERT_FALSE(tl.gps.disagreements.empty());
            const double jump = c.request.clockJumps[0].bySeconds;
            for (const ClockSample& s : tl.gps.disagreements) EXPECT_DOUBLE_EQ(s.residual, jump);
            EXPECT_DOUBLE_EQ(tl.gps.steps, jump);
            EXPECT_DOUBLE_EQ(tl.gps.driftPerDay, 0.0);
        } else {
            EXPECT_TRUE(tl.gps.disagreements.empty());
            EXPECT_DOUBLE_EQ(tl.gps.drift, 0.0);
        }
    }
}

TEST(Timeline, CountsPicturesPerChannelAcrossChunksAndSlices) {
    test::TempDir dir;
    PlanRequest r;
    r.kind = MediumKind::Backup;
    r.minutes = 0.1;
    r.channels = 2;
    r.slices = 3;  // a picture of three slices is still one picture
    const auto path = (dir / "slices.sd").string();
    const WrittenMedium made = RecordMedium(path, MakePlan(r));
    CStoReader reader;
    CMediumIndex index(reader);
    ASSERT_NE(index.Load(ClassifySource(path)), nullptr);
    const Timeline tl = BuildTimeline(index, {});
    ASSERT_EQ(tl.channels.size(), 2u);
    for (const ChannelTimeline& c : tl.channels) {
        EXPECT_EQ(c.pictures, made.totals.picturesPerChannel[static_cast<std::size_t>(c.channel)]);
        ASSERT_TRUE(c.startOffset.has_value());
        EXPECT_DOUBLE_EQ(*c.startOffset, 0.0);
        // Whole seconds in the middle hold the recorded rate.
        ASSERT_GT(c.perSecond.size(), 2u);
        EXPECT_EQ(c.perSecond[1].pictures, made.plan.sim.fps);
    }
    EXPECT_TRUE(tl.gaps.empty());
    EXPECT_EQ(tl.sha256.size(), 64u);
}

TEST(TimelineCli, JsonOfARowAndItsPicture) {
    test::CliRunner cli;
    const auto card = cli.dir / "c.sd";
    int code = -1;
    cli.Run("mkcard " + test::ShellQuote(card.string()) + " --minutes 0.2 --channels 2 --gps-offset -18000",
            &code);
    ASSERT_EQ(code, 0);
    const auto png = cli.dir / "t.png";
    const std::string out = cli.Run("timeline " + test::ShellQuote(card.string()) + " --row 1 --json --png " +
                                        test::ShellQuote(png.string()),
                                    &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("\"start_offset\": -18000"), std::string::npos) << out;
    EXPECT_NE(out.find("\"zone\": \"UTC-05:00\""), std::string::npos);
    EXPECT_NE(out.find("\"from_utc\": \"2016-07-15T13:12:00Z\""), std::string::npos);
    const std::string bytes = test::ReadFile(png);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // Neither a row nor times: a usage error.
    cli.Run("timeline " + test::ShellQuote(card.string()), &code);
    EXPECT_EQ(code, 2);
}

}  // namespace
}  // namespace vembra
