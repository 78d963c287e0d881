// Which entries of a trip log reach the input and event displays, and how they fall into the
// strip's columns.

#include <gtest/gtest.h>

#include "eventlog/TripDisplays.h"

namespace vembra::eventlog {
namespace {

LogEntry Entry(std::int32_t seconds, int input, std::initializer_list<Flag> flags, bool valid = true) {
    LogEntry e;
    e.valid = valid;
    e.seconds = seconds;
    e.inputState = input;
    for (Flag f : flags) e.flags[static_cast<std::size_t>(f)] = true;
    return e;
}

TEST(TripDisplays, KeepsValidEntriesOnOrAfterTheDayBaseOnThePlotScale) {
    const std::vector<LogEntry> log = {Entry(999, 1, {kTaxi}), Entry(1000, 4, {kEvent1, kIdleTrigger}),
                                       Entry(0, 0, {}, false), Entry(1005, 5, {})};
    TripDisplays d;
    d.Load(log, 1000, 1000);
    ASSERT_EQ(d.Points().size(), 2u);
    EXPECT_EQ(d.Points()[0].t, 0);
    EXPECT_EQ(d.Points()[0].inputState, 4);
    EXPECT_EQ(d.Points()[0].flags, (1u << kEvent1) | (1u << kIdleTrigger));
    EXPECT_EQ(d.Points()[1].t, 5);
    EXPECT_EQ(d.Points()[1].flags, 0u);

    // No day base: every valid entry, the invalid row still left out.
    d.Load(log, 0, 0);
    ASSERT_EQ(d.Points().size(), 3u);
    EXPECT_EQ(d.Points()[0].t, 999);
    EXPECT_EQ(d.Points()[0].flags, 1u << kTaxi);
}

TEST(TripDisplays, ColumnsTakeTheLastInputAndEveryFlagAndDropOutOfRange) {
    const std::vector<LogEntry> log = {Entry(10, 1, {kTaxi}), Entry(11, 6, {kHeadwayAlarm}), Entry(14, 2, {}),
                                       Entry(40, 3, {kEvent3}), Entry(5, 7, {kEvent2})};
    TripDisplays d;
    d.Load(log, 0, 10);  // times 0, 1, 4, 30, -5
    const auto cols = d.Columns(3, [](std::int64_t t) { return static_cast<int>(t < 0 ? -1 : t / 2); });
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].inputState, 6);
    EXPECT_EQ(cols[0].flags, (1u << kTaxi) | (1u << kHeadwayAlarm));
    EXPECT_TRUE(cols[1].Empty());
    EXPECT_EQ(cols[2].inputState, 2);
    EXPECT_EQ(cols[2].flags, 0u);
}

}  // namespace
}  // namespace vembra::eventlog
