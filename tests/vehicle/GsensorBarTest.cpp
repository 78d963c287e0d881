// The G-sensor strip's arithmetic: spans, columns, the broken line, progress and clicks.
#include <gtest/gtest.h>

#include "vehicle/GsensorBar.h"

namespace vembra {
namespace {

// A strip 1074 pixels wide: 1000 columns.
GsensorBar Strip(int width = 1074, int height = 100) {
    GsensorBar bar;
    bar.SetGeometry(0, 0, width, height);
    return bar;
}

TEST(GsensorBar, SpanClampBinAndSparse) {
    struct Case {
        std::int64_t length;
        std::int64_t shown;
        int bin;
        bool sparse;
    } cases[] = {
        {5000, 3800, 4, false},                   // over the limit: 3800 s shown; 3 s per column counts as 4
        {3800, 3800, 4, false}, {0, 1, 4, true},  // an empty span is one second
        {999, 999, 4, true},    {1000, 1000, 4, false},
    };
    for (const Case& c : cases) {
        GsensorBar bar = Strip();
        bar.SetSpan(100, c.length);
        EXPECT_EQ(bar.Length(), c.shown) << c.length;
        EXPECT_EQ(bar.Bin(), c.bin) << c.length;
        EXPECT_EQ(bar.Sparse(), c.sparse) << c.length;
        EXPECT_EQ(bar.Columns(), 1000);
    }
    // A wider span per column keeps its own bin.
    GsensorBar narrow = Strip(74 + 500);
    narrow.SetSpan(0, 3800);
    EXPECT_EQ(narrow.Bin(), 7);
}

TEST(GsensorBar, ColumnsKeepEnvelopeAndLimit) {
    GsensorBar bar = Strip(74 + 100, 100);  // 100 columns, scale 10
    bar.SetSpan(1000, 400);                 // 4 s per column
    // Column 0 holds seconds 0..3 (times 1001..1004). Every second counts: a peak in any
    // of them shows, not only in every other one.
    bar.AddSample(10, 0, 0, 1001);
    bar.AddSample(-300, 0, 0, 1002);
    bar.AddSample(200, 0, 0, 1003);
    bar.AddSample(0, 1025, 0, 1004);  // over the strip's limit: stored as 0, 0, 0
    bar.AddSample(600, 0, 0, 1006);   // 600 is kept by the strip (the curve zeroes it)
    bar.BuildColumns();
    const GsensorColumn& c0 = bar.ColumnData()[0];
    ASSERT_FALSE(c0.Empty());
    EXPECT_EQ(c0.min, (GsensorTriple{-300, 0, 0}));
    EXPECT_EQ(c0.max, (GsensorTriple{200, 0, 0}));
    // max - min, negated because the minimum is the larger magnitude, scaled by s * 2 / 1024.
    EXPECT_EQ(c0.x, -500 * 10 * 2 / 1024);
    EXPECT_EQ(bar.ColumnData()[1].max.x, 600);
    EXPECT_TRUE(bar.ColumnData()[2].Empty());
    // A sample before or after the span goes to the overflow list.
    bar.AddSample(1, 1, 1, 1000);
    bar.AddSample(1, 1, 1, 1401);
    EXPECT_EQ(bar.Overflow().size(), 2u);
}

TEST(GsensorBar, EmptyColumnBreaksTheLine) {
    GsensorBar bar = Strip(74 + 10, 100);  // 10 columns
    bar.SetSpan(0, 40);
    for (int col : {0, 1, 2, 4, 5})
        for (int s = 1; s <= 4; ++s) bar.AddSample(100 * (col + 1), 50, -50, col * 4 + s);
    EXPECT_EQ(bar.Progress(), 6);  // the last sample (t = 24) reached column 6
    const auto lines = bar.Lines();
    // Pairs 0-1, 1-2, 4-5 on each axis; 2-3 and 3-4 (column 3 empty) and 5-6 are left out.
    ASSERT_EQ(lines.size(), 9u);
    for (const GsensorLine& l : lines) {
        const int from = l.x0 - GsensorBar::kLeftMargin;
        EXPECT_TRUE(from == 0 || from == 1 || from == 4) << from;
        EXPECT_EQ(l.x1, l.x0 + 1);
    }
    EXPECT_EQ(lines[0].y0, bar.CentreY() - bar.ColumnData()[0].x);
}

TEST(GsensorBar, TripLogIgnoresPlaybackAndDrawsWhole) {
    GsensorBar bar = Strip(74 + 10, 100);
    GsensorBar linked = Strip(74 + 10, 100);
    bar.Link(&linked);
    bar.SetSpan(0, 40);
    for (int s = 1; s <= 40; ++s) bar.AddSample(50, 50, 50, s);
    bar.ResetProgress();
    bar.SetTripLog(true);
    bar.AddSample(500, 500, 500, 2);  // playback while a log shows: not added
    EXPECT_EQ(bar.Progress(), 10);
    EXPECT_EQ(bar.Lines().size(), 27u);
    EXPECT_EQ(bar.ColumnData()[0].max.x, 50);
    // The linked strip got every call.
    EXPECT_EQ(linked.Length(), 40);
    EXPECT_TRUE(linked.TripLog());
    EXPECT_EQ(linked.Lines().size(), 27u);
}

TEST(GsensorBar, SparseSpanMovesOnlyWithProgress) {
    GsensorBar bar = Strip();  // 1000 columns over 100 s
    bar.SetSpan(0, 100);
    bar.AddSample(10, 10, 10, 50);
    EXPECT_EQ(bar.Progress(), 0);
    bar.SetProgress(50);
    EXPECT_EQ(bar.Progress(), 500);
    EXPECT_EQ(bar.Cursor(), 500);
    bar.SetCursor(GsensorBar::kLeftMargin + 20);
    EXPECT_EQ(bar.Cursor(), 20);
    bar.AddMark(25, 1);
    bar.AddMark(25, 1);  // the same event from another channel's record
    ASSERT_EQ(bar.Marks().size(), 1u);
    EXPECT_EQ(bar.Marks()[0].column, 240);  // where the samples of t = 25 (second 24) go
    EXPECT_EQ(bar.Marks()[0].colour, GsensorBar::kMarkColours[1]);
}

TEST(GsensorBar, ClickTimeAndCurve) {
    // Client 474 wide: 474 - 32 - 42 + 2 = 402 pixels over 0..402 s.
    EXPECT_EQ(StripClickTime(32, 0, 474, 0, 402), 0);
    EXPECT_EQ(StripClickTime(32 + 201, 0, 474, 0, 402), 201);
    EXPECT_EQ(StripClickTime(5, 0, 474, 100, 502), 100);     // left of the strip: clamped
    EXPECT_EQ(StripClickTime(2000, 0, 474, 100, 502), 502);  // right of it
    // The curve: k = H / 3.5 in whole pixels; full scale 512 rises k above the middle.
    EXPECT_EQ(GsensorCurveY(0, 140), 70);
    EXPECT_EQ(GsensorCurveY(512, 140), 30);
    EXPECT_EQ(GsensorCurveY(-256, 140), 90);
    EXPECT_EQ(GsensorCurveSamples(300, 55), 245u);
}

}  // namespace
}  // namespace vembra
