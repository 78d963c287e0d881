// The event log loader against databases built by the sqlite3 tool.

#include <gtest/gtest.h>

#include "eventlog/CEventLog.h"
#include "support/TempDir.h"

namespace vembra::eventlog {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// The table's columns in the order INSERT ... VALUES fills them positionally, 32 of them; Row's
// value list has to match this order and count.
constexpr const char* kColumns =
    "deviceid VARCHAR(16), vehicleid VARCHAR(6), driverid VARCHAR(8), stime VARCHAR(18), g_format "
    "VARCHAR(1), "
    "g_install VARCHAR(1), gps VARCHAR(80), vsp FLOAT, gsensorX FLOAT, gsensorY FLOAT, taxi VARCHAR(1), "
    "direction VARCHAR(1), brakes VARCHAR(1), otherExternal VARCHAR(1), optionalExternal VARCHAR(1), "
    "mobileLdws VARCHAR(1), mobileHw1 FLOAT, mobileUfcw VARCHAR(1), mobilefcw VARCHAR(1), "
    "mobileLdw_trigger VARCHAR(1), mobileHw1_trigger VARCHAR(1), mobileHw1_signal VARCHAR(1), "
    "mobilefcw_trigger VARCHAR(1), serious_trigger VARCHAR(1), event VARCHAR(3), overspeed VARCHAR(1), "
    "idle VARCHAR(1), roadtype VARCHAR(1), g_sensor_trigger VARCHAR(1), overspeed_trigger VARCHAR(1), "
    "idle_trigger VARCHAR(1), acc_status VARCHAR(1)";

// A row: stime, gps, speed, gx, gy, taxi, direction, brakes, headway, fcw, event, G trigger.
std::string Row(const std::string& stime, const std::string& gps, double vsp, double gx, double gy, char taxi,
                char direction, char brakes, double hw, char fcw, const std::string& event, char gTrigger,
                bool headwayColumn) {
    // Wraps a value as an SQL string literal.
    auto q = [](const std::string& s) { return "'" + s + "'"; };
    auto c = [&](char ch) { return q(std::string(1, ch)); };
    // Values follow kColumns in order. Fixed fields fill the device, vehicle and driver ids and
    // the flags that are not parameters; overspeed_trigger is always '1'. std::to_string writes
    // six decimals, so 54.5 becomes 54.500000.
    std::string v = q("DEV0123456789ABCD") + "," + q("VH0001") + "," + q("DRV00042") + "," + q(stime) +
                    ",'1','0'," + q(gps) + "," + std::to_string(vsp) + "," + std::to_string(gx) + "," +
                    std::to_string(gy) + "," + c(taxi) + "," + c(direction) + "," + c(brakes) +
                    ",'1','0','1'," + std::to_string(hw) + ",'0'," + c(fcw) + ",'0','0','0','0','0'," +
                    q(event) + ",'0','0','0'," + c(gTrigger) + ",'1','0','1'";
    // The extra value is only there when the table has the headway_valid column, or the column
    // counts would differ.
    if (headwayColumn) v += ",'1'";
    return "INSERT INTO q73_log VALUES(" + v + ");";
}

std::string MakeLog(const TempDir& dir, const std::string& name, bool headwayColumn,
                    const std::string& rows) {
    const auto path = dir / name;
    // One script creates the table and runs the inserts; the sqlite3 tool creates the file at
    // path.
    const std::string sql = std::string("CREATE TABLE q73_log (") + kColumns +
                            (headwayColumn ? ", headway_valid VARCHAR(1)" : "") + ");" + rows;
    std::string out, err;
    // A failing tool only marks the test failed; the path is still returned, so a later Load
    // reports on a missing file.
    EXPECT_EQ(RunCommand("sqlite3 " + ShellQuote(path.string()) + " " + ShellQuote(sql), &out, &err), 0)
        << err;
    return path.string();
}

TEST(EventLog, LoadsRowsOfBothTableFormsAndEmptiesBadTimes) {
    TempDir dir;
    for (bool headway : {false, true}) {
        // stime is yyyymmddhhmmss followed by milliseconds, so "20260314083015250" is 08:30:15.250
        // on 14 March 2026. The second row's month 13 makes that row invalid.
        const std::string rows =
            Row("20260314083015250", "$GPRMC,083015,A,5230.0,N,01322.0,E,30.0,90.0,140326,,", 54.5, -1.7, 2.9,
                '1', '2', '1', 49, '2', "101", '1', headway) +
            Row("20261314083016000", "x", 60, 0, 0, '0', '1', '1', 0, '0', "000", '0', headway) +
            Row("20260314083017000", "", 61, 0.4, 0, '0', '3', '0', 12, '1', "010", '0', headway);
        const std::string path = MakeLog(dir, headway ? "h.log" : "p.log", headway, rows);
        CEventLog log;
        // The second argument turns brakes mode on, where brake "1" sets kBrakeBit.
        ASSERT_EQ(log.Load(path, true), CEventLog::kLoaded) << log.Error();
        ASSERT_EQ(log.Entries().size(), 3u);
        const LogEntry& e = log.Entries()[0];
        EXPECT_TRUE(e.valid);
        EXPECT_EQ(e.seconds, 1773477015);  // 2026-03-14 08:30:15 as recorder time
        EXPECT_EQ(e.milliseconds, 250);
        EXPECT_DOUBLE_EQ(e.speed, 54.5);
        // G values are truncated toward zero: -1.7 gives -1 and 2.9 gives 2.
        EXPECT_EQ(e.gx, -1);
        EXPECT_EQ(e.gy, 2);
        // inputState is the direction digit, 2 here, plus kBrakeBit for brake "1" in brakes mode.
        EXPECT_EQ(e.inputState, 2 + kBrakeBit);
        EXPECT_TRUE(e.flags[kTaxi]);
        EXPECT_TRUE(e.flags[kHeadwayAlarm]);
        EXPECT_FALSE(e.flags[kForwardCollision1]);
        // fcw '2' sets only the second collision flag; the third row's '1' sets the first.
        EXPECT_TRUE(e.flags[kForwardCollision2]);
        // event "101" is read one flag per character: first and third set, second clear.
        EXPECT_TRUE(e.flags[kEvent1]);
        EXPECT_FALSE(e.flags[kEvent2]);
        EXPECT_TRUE(e.flags[kEvent3]);
        EXPECT_TRUE(e.flags[kGsensorTrigger]);
        EXPECT_TRUE(e.flags[kOverspeedTrigger]);
        EXPECT_NE(e.position.find("$GPRMC"), std::string::npos);
        // Month 13: an empty entry in its place, the rows around it intact.
        EXPECT_FALSE(log.Entries()[1].valid);
        EXPECT_EQ(log.Entries()[1].seconds, 0);
        EXPECT_EQ(log.Entries()[1].inputState, 0);
        EXPECT_EQ(log.Entries()[2].inputState, 3);  // brake "0" in brakes mode: not braking
        EXPECT_TRUE(log.Entries()[2].flags[kForwardCollision1]);
        EXPECT_EQ(log.VehicleId(), "VH0001");
        EXPECT_EQ(log.DriverId(), "DRV00042");
    }
}

TEST(EventLog, SamePathOnceTmpFallbackAndFailures) {
    TempDir dir;
    const std::string row = Row("20260101000000000", "", 1, 0, 0, '0', '0', '1', 0, '0', "000", '0', false);
    MakeLog(dir, "rec.tmp", false, row);
    CEventLog log;
    const std::string path = log.LogPathOf((dir / "rec.sd").string(), false);
    EXPECT_EQ(path, (dir / "rec.log").string());
    // Only rec.tmp exists, yet loading rec.log succeeds with its one row.
    EXPECT_EQ(log.Load(path, false), CEventLog::kLoaded);
    EXPECT_EQ(log.Entries().size(), 1u);
    // Loading the path already loaded reports so instead of reading it again.
    EXPECT_EQ(log.Load(path, false), CEventLog::kAlreadyLoaded);

    // A failed open leaves no entries and no loaded path behind, even after a successful load.
    EXPECT_EQ(log.Load((dir / "none.log").string(), false), CEventLog::kCannotOpen);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(log.LoadedPath().empty());

    // Not an SQLite file; a table of another width.
    const std::string junk = dir.WriteFile("junk.log", std::string(2048, 'x')).string();
    // A file that cannot be read as the log still counts as loaded, with no entries and an error
    // text.
    EXPECT_EQ(log.Load(junk, false), CEventLog::kLoaded);
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_FALSE(log.Error().empty());
    std::string out, err;
    const std::string narrow = (dir / "narrow.log").string();
    ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(narrow) + " " +
                             ShellQuote("CREATE TABLE q73_log (a,b); INSERT INTO q73_log VALUES(1,2);"),
                         &out, &err),
              0);
    // A table with the wrong number of columns yields no entries.
    EXPECT_EQ(log.Load(narrow, false), CEventLog::kLoaded);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(EventLog, GValuesBeyondAnIntAreClampedAndNanReadsAsZero) {
    // The columns are FLOAT, but a card may hold any value or text in them.
    const struct {
        const char* x;
        const char* y;
        int gx, gy;
    } cases[] = {
        {"1e300", "-1e300", 2147483647, -2147483647 - 1},
        {"'inf'", "'-inf'", 2147483647, -2147483647 - 1},
        {"'nan'", "'junk'", 0, 0},
        {"2147483647.9", "-2147483648.9", 2147483647, -2147483647 - 1},
        {"-3.99", "2147483646.5", -3, 2147483646},
    };
    TempDir dir;
    std::string rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        rows += Row("20260101000000000", "", 1, 0, 0, '0', '0', '1', 0, '0', "000", '0', false);
        // Each INSERT into the fresh table gets the next rowid starting at 1, so rowid i + 1 is
        // row i.
        rows += "UPDATE q73_log SET gsensorX=" + std::string(cases[i].x) + ", gsensorY=" + cases[i].y +
                " WHERE rowid=" + std::to_string(i + 1) + ";";
    }
    CEventLog log;
    ASSERT_EQ(log.Load(MakeLog(dir, "g.log", false, rows), false), CEventLog::kLoaded) << log.Error();
    ASSERT_EQ(log.Entries().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(log.Entries()[i].gx, cases[i].gx) << cases[i].x;
        EXPECT_EQ(log.Entries()[i].gy, cases[i].gy) << cases[i].y;
    }
}

TEST(EventLog, BrakesModeTogglesTheBrakeBitOnce) {
    TempDir dir;
    // The second row's month 99 makes it an empty entry.
    const std::string a =
        MakeLog(dir, "a.log", false,
                Row("20260101000000000", "", 1, 0, 0, '0', '1', '1', 0, '0', "000", '0', false) +
                    Row("20269901000000000", "", 1, 0, 0, '0', '1', '1', 0, '0', "000", '0', false));
    const std::string b = MakeLog(
        dir, "b.log", false, Row("20260101000000000", "", 1, 0, 0, '0', '1', '1', 0, '0', "000", '0', false));
    CEventLog log;
    ASSERT_EQ(log.Load(a, false), CEventLog::kLoaded);
    EXPECT_EQ(log.Entries()[0].inputState, 1);  // "1" outside brakes mode: not braking
    // Switching the mode rewrites the entries already loaded, not only later loads.
    log.SetBrakesMode(true);
    EXPECT_EQ(log.Entries()[0].inputState, 1 + kBrakeBit);
    EXPECT_EQ(log.Entries()[1].inputState, 0);  // an empty entry stays empty
    // Loading another file turns brakes mode off again, so its brake "1" adds no bit.
    ASSERT_EQ(log.Load(b, false), CEventLog::kLoaded);
    EXPECT_EQ(log.Entries()[0].inputState, 1);
    EXPECT_FALSE(log.BrakesMode());
}

TEST(EventLog, LogPathRule) {
    CEventLog log;
    // With the second argument true, a path that already ends in .log is kept as it is.
    EXPECT_EQ(log.LogPathOf("/c/x.log", true), "/c/x.log");
    EXPECT_EQ(log.LogPathOf("/c/rec.ts", false), "/c/rec.log");
    EXPECT_EQ(log.LogPathOf("/c/rec.idx", false), "/c/rec.log");
    // Only the file name's extension is replaced; a dot in a directory name is not treated as one,
    // and a name without an extension gets .log appended.
    EXPECT_EQ(log.LogPathOf("/c.d/rec", false), "/c.d/rec.log");
    // A name with no directory falls back to the log remembered from the earlier calls on this
    // object.
    EXPECT_EQ(log.LogPathOf("0830", false), "/c.d/rec.log");  // no card: the remembered log
    EXPECT_EQ(log.LogPathOf("", true), "");
    // With true, that name is appended to the remembered log path, followed by .log.
    EXPECT_EQ(log.LogPathOf("0830", true), "/c.d/rec.log0830.log");
}

}  // namespace
}  // namespace vembra::eventlog
