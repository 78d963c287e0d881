// The run of pictures a reviewer steps through: consecutive, never with a hole, bounded.

#include <gtest/gtest.h>

#include <vector>

#include "pipeline/StepHistory.h"

namespace vembra {
namespace {

StepHistory::Picture Pic(std::int64_t clock, std::size_t bytes = 100) {
    StepHistory::Picture p;
    p.clock = clock;
    p.yuv.assign(bytes, static_cast<std::uint8_t>(clock));
    p.w = p.h = 8;
    return p;
}

std::vector<std::int64_t> Clocks(const StepHistory& h, std::int64_t from) {
    std::vector<std::int64_t> out{from};
    for (const StepHistory::Picture* p = h.After(from); p != nullptr; p = h.After(p->clock))
        out.push_back(p->clock);
    return out;
}

TEST(StepHistory, StepsBackAndPicturesAheadMakeOneRunWithoutHoles) {
    StepHistory h;
    // Shown by steps forward, then by steps back: one run 10..14.
    h.AddAfter(Pic(13), 0);
    h.AddAfter(Pic(14), 13);
    h.AddBefore(Pic(12), 13);
    h.AddBefore(Pic(11), 12);
    h.AddBefore(Pic(10), 11);
    h.AddBefore(Pic(12), 13);  // already there: nothing changes
    EXPECT_EQ(Clocks(h, 10), (std::vector<std::int64_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(h.CountAfter(11), 3);
    EXPECT_EQ(h.After(14), nullptr);
    EXPECT_EQ(h.After(9), nullptr);  // not in the run
    EXPECT_EQ(h.CountAfter(9), 0);
    // Decoded ahead of the last one: it joins at the end.
    h.AddAfter(Pic(15), 14);
    EXPECT_EQ(h.LastClock(), 15);
    EXPECT_EQ(h.After(14)->yuv.front(), 15);

    // What follows neither end starts a new run: a hole would show a picture out of turn.
    h.AddAfter(Pic(30), 20);
    EXPECT_EQ(Clocks(h, 30), (std::vector<std::int64_t>{30}));
    EXPECT_FALSE(h.Contains(12));
    h.AddBefore(Pic(25), 29);
    EXPECT_EQ(h.FirstClock(), 25);
    EXPECT_EQ(h.LastClock(), 25);
    h.Clear();
    EXPECT_TRUE(h.Empty());
    EXPECT_EQ(h.Bytes(), 0u);
}

TEST(StepHistory, OverTheLimitTheFarEndGoesButThreePicturesStay) {
    // Room for four pictures of 100 bytes.
    StepHistory h(400);
    for (int c = 1; c <= 6; ++c) h.AddAfter(Pic(c), c - 1);
    EXPECT_EQ(h.FirstClock(), 3);  // growing forwards the first go
    EXPECT_EQ(h.LastClock(), 6);
    EXPECT_EQ(h.Bytes(), 400u);
    h.AddBefore(Pic(2), 3);
    EXPECT_EQ(h.FirstClock(), 2);  // growing backwards the last go
    EXPECT_EQ(h.LastClock(), 5);
    // Pictures bigger than the limit: the one shown and two ahead are kept all the same.
    StepHistory big(100);
    for (int c = 1; c <= 5; ++c) big.AddAfter(Pic(c, 1000), c - 1);
    EXPECT_EQ(Clocks(big, 3), (std::vector<std::int64_t>{3, 4, 5}));
    // Buffers come back for reuse.
    EXPECT_FALSE(big.TakeBuffer().empty());
}

}  // namespace
}  // namespace vembra
