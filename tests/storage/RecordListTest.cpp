// The record list: event codes and the grouping of entries into rows.

#include <gtest/gtest.h>

#include "CardFixture.h"
#include "StorageTestSupport.h"
#include "storage/RecordList.h"
#include "support/TempDir.h"

namespace vembra {
namespace {

using test::Clock;
using test::EntrySpec;

constexpr Clock kT0{2016, 5, 1, 10, 0, 0};

TEST(RecordList, EventCodesAndNames) {
    struct Case {
        int cls, type, code;
        const char* name;
    };
    // Each case is class, event type, expected code and expected name. Class 1 gives code 2
    // whatever the type, except for type 64 (code 8). Class 2 gives code 3. Class 0 maps types 1,
    // 2, 8, 32 and 64 to codes 4 to 8. Type 0 gives 1. So does class 3 with type 16.
    for (const Case& c : {Case{1, 64, 8, "False Positive Event"}, Case{1, 1, 2, "G Sensor By Not Overwrite"},
                          Case{1, 0, 2, "G Sensor By Not Overwrite"},
                          Case{2, 1, 3, "Push Button By Not Overwrite"}, Case{0, 1, 4, "G Sensor By Event"},
                          Case{0, 2, 5, "Push Button By Event"}, Case{0, 8, 6, "Alarm Event"},
                          Case{0, 32, 7, "Lean Angle By Event"}, Case{0, 64, 8, "False Positive Event"},
                          Case{0, 0, 1, "Record Start"}, Case{3, 16, 1, "Record Start"}}) {
        // Both arguments are narrowed to the widths the functions take. The failure message names
        // the class and type that failed.
        EXPECT_EQ(EventCodeOf(static_cast<std::uint8_t>(c.cls), static_cast<std::uint16_t>(c.type)), c.code)
            << c.cls << "/" << c.type;
        EXPECT_EQ(EventNameOf(static_cast<std::uint8_t>(c.cls), static_cast<std::uint16_t>(c.type)), c.name);
    }
    // EventCodeTitle gives the generic heading for codes 0 and 8, and a code's name for 7.
    EXPECT_EQ(EventCodeTitle(0), "EVENT TYPE");
    EXPECT_EQ(EventCodeTitle(7), "Lean Angle By Event");
    EXPECT_EQ(EventCodeTitle(8), "EVENT TYPE");
}

TEST(RecordList, GroupingRule) {
    test::TempDir dir;
    const auto path = (dir / "rows.sd").string();
    struct Spec {
        std::uint32_t seq;
        long long start, length;
        std::uint8_t cls, startFlag;
        std::uint16_t eventType, word5;
    };
    // Sequence, start offset and length in seconds, class, start flag, event type, fifth word.
    const Spec specs[] = {
        {1, 0, 600, 0, 1, 0, 0},      // row 1: a recording ...
        {2, 1200, 600, 0, 0, 0, 0},   //   ... joins across a gap
        {3, 1800, 600, 0, 1, 0, 0},   // row 2: a new recording starts here
        {4, 2400, 60, 1, 0, 1, 0},    // row 3: another class, G-sensor protected
        {5, 2461, 60, 1, 0, 0, 0},    //   ... touching (end + 1 s): joins
        {6, 2523, 60, 1, 0, 0, 0},    // row 4: a 2 s gap ends an event span
        {7, 2600, 60, 0, 0, 8, 0},    // row 5: alarm
        {8, 2700, 60, 0, 1, 0, 504},  // hidden span
        {9, 2800, 60, 0, 0, 0, 0},    //   ... joins the hidden span
    };
    {
        test::SparseFile f(path);
        f.Size(0x2000000 + 16 * 0x1000000ULL);
        std::uint32_t chunk = 1;
        for (const Spec& s : specs) {
            EntrySpec e;
            e.sequence = s.seq;
            e.first = chunk;
            e.last = chunk + 9;
            chunk += 10;
            e.start = test::Plus(kT0, s.start);
            e.end = test::Plus(kT0, s.start + s.length);
            e.cls = s.cls;
            e.startFlag = s.startFlag;
            e.word5 = s.word5;
            if (s.eventType) e.events = {{e.first, e.start, s.eventType}};
            f.Put((s.seq - 1) * 512ULL, test::MakeEntry(e));
        }
        // A recording whose clock was never set: its times do not convert.
        EntrySpec unset;
        unset.sequence = 10;
        unset.first = 500;
        unset.last = 510;
        unset.startFlag = 1;
        // Times before 1970 do not convert to seconds. The row built from this entry has no start.
        unset.start = {1969, 12, 31, 0, 0, 0};
        unset.end = {1969, 12, 31, 0, 0, 10};
        f.Put(9 * 512, test::MakeEntry(unset));
    }
    auto l = test::LoadSource(path, false);
    ASSERT_NE(l->first, nullptr);
    const auto rows = BuildRecordList(l->index);
    // Entries 8 and 9 appear in no row. The six rows are the five checked below plus entry 10's.
    ASSERT_EQ(rows.size(), 6u);
    const auto t = [](long long s) { return test::UtcSeconds(kT0) + s; };
    struct Want {
        std::vector<std::uint32_t> seqs;
        int code;
        long long start, end;
    };
    // Row ends are the last member's end: row 1 ends at 1200 + 600 = 1800, row 3 at 2461 + 60 =
    // 2521. Codes follow the class and event: 1 for record start, 2 for G-sensor protected, 6 for
    // alarm.
    const Want want[] = {{{1, 2}, 1, t(0), t(1800)},
                         {{3}, 1, t(1800), t(2400)},
                         {{4, 5}, 2, t(2400), t(2521)},
                         {{6}, 2, t(2523), t(2583)},
                         {{7}, 6, t(2600), t(2660)}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].row, static_cast<int>(i) + 1);
        std::vector<std::uint32_t> seqs;
        for (const auto* e : rows[i].entries) seqs.push_back(e->entry->Sequence());
        EXPECT_EQ(seqs, want[i].seqs);
        EXPECT_EQ(rows[i].eventCode, want[i].code);
        EXPECT_EQ(rows[i].start, want[i].start);
        EXPECT_EQ(rows[i].end, want[i].end);
    }
    EXPECT_EQ(rows[4].eventName, "Alarm Event");
    EXPECT_FALSE(rows[5].start.has_value());
    EXPECT_EQ(rows[5].entries.front()->entry->Sequence(), 10u);
    // The row also points to the entry that follows its last member, here sequence 3 after rows 1
    // and 2.
    EXPECT_EQ(rows[0].following->entry->Sequence(), 3u);

    // With code 2 as a filter, only rows 3 and 4 remain, renumbered from 1. Code 7 matches no row.
    const auto gsensor = BuildRecordList(l->index, 2);
    ASSERT_EQ(gsensor.size(), 2u);
    EXPECT_EQ(gsensor[0].row, 1);
    EXPECT_EQ(gsensor[1].entries.front()->entry->Sequence(), 6u);
    EXPECT_TRUE(BuildRecordList(l->index, 7).empty());
}

}  // namespace
}  // namespace vembra
