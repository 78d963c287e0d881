// "vembra2 calendar" and "vembra2 gsensor" on simulator media: the days a recording across
// midnight touches, and the G-sensor strip's columns and plot.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <set>

#include "support/CliRunner.h"

namespace vembra::test {
namespace {

class InstrumentsCli : public ::testing::Test {
protected:
    // Both cards are made once and shared by the suite's tests. A failed ASSERT here only returns
    // from this function.
    static void SetUpTestSuite() {
        // TZ=UTC fixes the time zone the calendar days below are counted in.
        s_cli = new CliRunner("TZ=UTC");
        int code = -1;
        s_cli->Run("mkcard " + Media("mid.sd") + " --scenario midnight", &code);
        ASSERT_EQ(code, 0);
        s_cli->Run("mkcard " + Media("g.sd") + " --scenario gsensor --minutes 1", &code);
        ASSERT_EQ(code, 0);
    }
    static void TearDownTestSuite() {
        delete s_cli;
        s_cli = nullptr;
    }
    static std::string Media(const std::string& name) { return (s_cli->dir.Path() / name).string(); }
    // Returns stdout and checks the exit code, which defaults to 0; stderr is shown on failure.
    static std::string Run(const std::string& args, int expect = 0) {
        int code = -1;
        std::string err;
        const std::string out = s_cli->Run(args, &code, &err);
        EXPECT_EQ(code, expect) << args << "\n" << err;
        return out;
    }
    static inline CliRunner* s_cli = nullptr;
};

// Removes spaces and newlines everywhere, including inside strings, so the JSON can be compared
// whatever its layout.
std::string Squeeze(std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
    return s;
}

TEST_F(InstrumentsCli, CalendarAcrossMidnight) {
    // Row 1 runs 23:59:56-00:00:03, row 2 00:10:00-00:10:03 on the next day.
    EXPECT_EQ(Squeeze(Run("calendar " + Media("mid.sd") + " --json")),
              R"({"days":["2016-07-15","2016-07-16"]})");
    // A month with no recordings gives an empty days list.
    EXPECT_EQ(Squeeze(Run("calendar " + Media("mid.sd") + " --month 2016-08 --json")),
              R"({"month":"2016-08","days":[]})");
    // On the first day only the four seconds before midnight count, so one minute is covered.
    const std::string first = Squeeze(Run("calendar " + Media("mid.sd") + " --day 2016-07-15 --json"));
    EXPECT_NE(first.find(R"("minutes":[{"from":"23:59","to":"23:59","row":1}])"), std::string::npos) << first;
    EXPECT_NE(first.find(R"(0,0,2],"minutes_covered":1)"), std::string::npos) << first;
    const std::string second = Squeeze(Run("calendar " + Media("mid.sd") + " --day 2016-07-16 --json"));
    EXPECT_NE(second.find(R"({"from":"00:00","to":"00:00","row":1},{"from":"00:10","to":"00:10","row":2})"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find(R"("hours":[2,0,)"), std::string::npos);
    // A date that does not exist is rejected with exit code 2.
    Run("calendar " + Media("mid.sd") + " --day 2016-02-30", 2);
}

TEST_F(InstrumentsCli, GsensorColumnsAndPlot) {
    const std::string json = Squeeze(Run("gsensor " + Media("g.sd") + " --row 1 --json"));
    EXPECT_NE(json.find(R"("units":"raw")"), std::string::npos);
    EXPECT_NE(json.find(R"("event":"G-sensor")"), std::string::npos) << json.substr(0, 400);
    EXPECT_NE(json.find(R"("x":[)"), std::string::npos);

    const std::string png = (s_cli->dir.Path() / "plot.png").string();
    Run("gsensor " + Media("g.sd") + " --row 1 --png " + png + " --size 640x240");
    QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(640, 240));
    // The three axis pens appear, so the picture is neither blank nor one colour.
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y) & 0xFFFFFF);
    EXPECT_TRUE(colours.count(0xFF0000)) << "x in red";
    EXPECT_TRUE(colours.count(0x00FF00)) << "y in green";
    EXPECT_TRUE(colours.count(0x0040FF)) << "z in blue";

    Run("gsensor " + Media("g.sd"), 2);                            // no span chosen
    Run("gsensor " + Media("g.sd") + " --row 1 --size 10x10", 2);  // --size without --png
}

}  // namespace
}  // namespace vembra::test
