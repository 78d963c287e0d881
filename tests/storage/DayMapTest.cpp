// The calendar's day map: minute and hour flags, minute owners, and the days rows touch.
#include <gtest/gtest.h>

#include "storage/DayMap.h"

namespace vembra {
namespace {

constexpr std::int64_t kDay = 20000;  // 2024-10-04
// Seconds of a time of day on a day number, e.g. At(kDay, 8, 2, 10) is kDay * kSecondsPerDay +
// 28930.
constexpr std::int64_t At(std::int64_t day, int h, int m, int s = 0) {
    return day * kSecondsPerDay + h * 3600 + m * 60 + s;
}

TEST(DayMap, AcrossMidnightMarksBothDays) {
    const std::vector<DaySpan> rows = {
        {At(kDay, 8, 0, 30), At(kDay, 8, 2, 10)},       // row 0
        {At(kDay, 23, 50), At(kDay + 1, 0, 10)},        // row 1 across midnight
        {At(kDay + 3, 12, 0), At(kDay + 3, 12, 0, 5)},  // another day
    };
    // flag is the expected minute flag and owner the expected row index, -1 for none; a minute
    // counts when any second of a row falls in it, so row 0 (08:00:30..08:02:10) marks 08:00 and
    // 08:02 but not 07:59 or 08:03.
    struct Case {
        std::int64_t day;
        int hour, minute, flag, owner;
    } cases[] = {
        {kDay, 8, 0, 2, 0},      {kDay, 8, 2, 2, 0},       {kDay, 8, 3, 0, -1},       {kDay, 7, 59, 0, -1},
        {kDay, 23, 49, 0, -1},   {kDay, 23, 50, 2, 1},     {kDay, 23, 59, 2, 1},      {kDay + 1, 0, 0, 2, 1},
        {kDay + 1, 0, 10, 2, 1}, {kDay + 1, 0, 11, 0, -1}, {kDay + 1, 23, 50, 0, -1},
    };
    DayMap map;
    for (const Case& c : cases) {
        // Rebuilt for each case because the cases span two days.
        map.Build(c.day, rows);
        EXPECT_EQ(map.MinuteFlag(c.hour, c.minute), c.flag) << c.day << " " << c.hour << ":" << c.minute;
        EXPECT_EQ(map.MinuteOwner(c.hour, c.minute), c.owner) << c.hour << ":" << c.minute;
    }
    map.Build(kDay, rows);
    EXPECT_EQ(map.HourFlag(8), 2);
    EXPECT_EQ(map.HourFlag(9), 0);
    EXPECT_EQ(map.HourFlag(23), 2);
    // An hour out of range gives sixty zeros.
    EXPECT_EQ(map.MinutesOfHour(-1), (std::array<int, 60>{}));
    // Days any row touches, sorted and without duplicates; kDay + 2 has no row.
    EXPECT_EQ(CalendarDays(rows), (std::vector<std::int64_t>{kDay, kDay + 1, kDay + 3}));
}

TEST(DayMap, CellColours) {
    EXPECT_EQ(CellColour(0), 0x686868u);
    EXPECT_EQ(CellColour(1), 0x00FF00u);
    // Flags 1 and 2 share one colour.
    EXPECT_EQ(CellColour(2), 0x00FF00u);
    EXPECT_EQ(CellColour(3), 0x0000FFu);
    // A negative second falls in day -1, not day 0, so the division rounds down.
    EXPECT_EQ(DayOf(-1), -1);
    EXPECT_EQ(DayOf(kSecondsPerDay), 1);
}

}  // namespace
}  // namespace vembra
