// The 93-byte GPS track records and their file names; gpsbabel is not involved here (the
// format is the fleet tool's own), the bytes are checked one by one.

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "vehicle/export/PositionTrackExport.h"
#include "vehicle/export/TrackFiles.h"

namespace vembra {
namespace {

TrackFix Fix(double lat, double lon) {
    TrackFix f;
    f.latitude = lat;
    f.longitude = lon;
    f.year = 2024;
    f.month = 3;
    f.day = 5;
    f.hour = 8;
    f.minute = 9;
    f.second = 10;
    return f;
}

TEST(TrackExport, RecordsOfNorthEastSouthAndBothNegative) {
    const std::string ne = FormatTrackRecord("BUS01234", Fix(25.5, 121.5));
    EXPECT_EQ(
        ne, "BUS01234,20240305,080910,E121.500000,N25.500000,000,000,00,0,1,0,0,0000,00000000000000000000\n");
    EXPECT_EQ(ne.size(), kTrackRecordBytes);
    // South: the record stays 93 bytes and ends before the line feed.
    const std::string s = FormatTrackRecord("BUS01234", Fix(-25.5, 121.5));
    EXPECT_EQ(s.size(), kTrackRecordBytes);
    EXPECT_NE(s.find(",S-25.500000,"), std::string::npos);
    EXPECT_EQ(s.back(), '0');
    // Both negative: written whole, no digit lost.
    const std::string sw = FormatTrackRecord("BUS01234", Fix(-25.5, -121.5));
    EXPECT_EQ(
        sw,
        "BUS01234,20240305,080910,W-121.500000,S-25.500000,000,000,00,0,1,0,0,0000,00000000000000000000\n");
    // A short name: zero bytes up to byte 8; a short text: zero bytes up to 93.
    const std::string shortName = FormatTrackRecord("BUS", Fix(5.5, 8.25));
    EXPECT_EQ(shortName.size(), kTrackRecordBytes);
    EXPECT_EQ(shortName.substr(0, 8), std::string("BUS\0\0\0\0\0", 8));
    EXPECT_EQ(shortName.substr(8, 37), ",20240305,080910,E8.250000,N5.500000,");
    EXPECT_EQ(shortName.back(), '\0');
}

TEST(TrackExport, FileNamesByNamingMode) {
    const TrackFix f = Fix(25.5, 121.5);
    EXPECT_EQ(TrackFilePath("/out/trip-Cam.avi", "BUS01234", 0, f, 0), "/out/BUS012342024-03-05_08-09.txt");
    EXPECT_EQ(TrackFilePath("/out/x", "BUS", 0, f, 0), "/out/BUS_____2024-03-05_08-09.txt");
    EXPECT_EQ(TrackFilePath("/out/all.txt", "BUS", 2, f, 0), "/out/all.txt");
    const std::string mode1 = TrackFilePath("/out/x", "BUS01234", 1, f, 1709626150);
    EXPECT_EQ(mode1.substr(0, 18), "/out/BUS012342024-");
    EXPECT_EQ(mode1.size(), std::string("/out/BUS012342024-03-05_08-09-10.txt").size());

    // Mode 2 appends to the same file over runs.
    test::TempDir dir;
    const std::string path = (dir / "all.txt").string();
    for (int run = 0; run < 2; ++run) {
        CPositionTrackExport track;
        track.Configure("BUS01234", 2, path);
        EXPECT_TRUE(track.WriteFix(f));
        EXPECT_TRUE(track.WriteFix(Fix(-360, -360)));  // no position: nothing
        EXPECT_TRUE(track.Close());
    }
    EXPECT_EQ(test::ReadFile(path), FormatTrackRecord("BUS01234", f) + FormatTrackRecord("BUS01234", f));
}

TEST(TrackExport, PositionTextsReadTheLenientWay) {
    auto parse = [](const std::string& text, TrackFix& f) {
        return ParseTrackFix(text.c_str(), text.size() + 1, f);
    };
    TrackFix f;
    ASSERT_TRUE(
        parse("2016/07/15  08:12:00 $GPRMC,061200,A,4807.038,N,01131.000,W,10,84.4,150716,,,N*6A", f));
    EXPECT_NEAR(f.latitude, 48.1173, 1e-6);
    EXPECT_NEAR(f.longitude, -11.516667, 1e-6);
    EXPECT_NEAR(f.speedKmh, 18.52, 1e-9);
    EXPECT_DOUBLE_EQ(f.course, 84.4);
    EXPECT_EQ(f.year * 10000 + f.month * 100 + f.day, 20160715);
    EXPECT_EQ(f.hour * 10000 + f.minute * 100 + f.second, 81200);
    // A text holding both sentences uses $GPRMC; $GNRMC alone is read as well; an empty
    // speed is 0.
    ASSERT_TRUE(
        parse("2016/07/15  08:12:00 $GNRMC,1,A,1000.000,S,02000.000,E,,,*00 "
              "$GPRMC,1,A,4807.038,N,01131.000,E,1,2,*00",
              f));
    EXPECT_NEAR(f.latitude, 48.1173, 1e-6);
    ASSERT_TRUE(parse("2016/07/15  08:12:00 $GNRMC,1,A,1000.000,S,02000.000,E,,,*00", f));
    EXPECT_NEAR(f.latitude, -10.0, 1e-9);
    EXPECT_EQ(f.speedKmh, 0.0);
    // No position: status V, a misplaced '.', a wrong hemisphere, no sentence.
    for (const char* bad :
         {"2016/07/15  08:12:00 $GPRMC,1,V,4807.038,N,01131.000,E,1,2,*00",
          "2016/07/15  08:12:00 $GPRMC,1,A,480.7038,N,01131.000,E,1,2,*00",
          "2016/07/15  08:12:00 $GPRMC,1,A,4807.038,X,01131.000,E,1,2,*00", "2016/07/15  08:12:00 nothing"})
        EXPECT_FALSE(parse(bad, f)) << bad;
}

}  // namespace
}  // namespace vembra

namespace vembra {
namespace {

// GPX and KML carry the sentence's UTC (the recorder's clock here is two hours and three
// seconds ahead of it), each fix once although the recorder repeated it; gpsbabel judges.
TEST(TrackExport, GpxAndKmlCarryUtcAndEachFixOnce) {
    const std::string texts[] = {
        "2024/03/05  08:09:10 $GPRMC,060907.00,A,2530.000,N,12130.000,E,10,84.4,050324,,,A*00",
        "2024/03/05  08:09:10 $GPRMC,060907.00,A,2530.000,N,12130.000,E,10,84.4,050324,,,A*00",
        "2024/03/05  08:09:11 $GPRMC,060908.50,A,2530.010,N,12130.000,E,10,84.4,050324,,,A*00",
    };
    std::vector<TrackFix> fixes;
    for (const std::string& t : texts) {
        TrackFix f;
        ASSERT_TRUE(ParseTrackFix(t.c_str(), t.size() + 1, f));
        fixes.push_back(f);
    }
    test::TempDir dir;
    const std::string gpx = (dir / "t.gpx").string(), kml = (dir / "t.kml").string();
    ASSERT_TRUE(WriteGpx(gpx, "BUS", fixes));
    ASSERT_TRUE(WriteKml(kml, "BUS", fixes));
    const std::string text = test::ReadFile(gpx);
    EXPECT_NE(text.find("<time>2024-03-05T06:09:07Z</time>"), std::string::npos) << text;
    EXPECT_NE(text.find("<time>2024-03-05T06:09:08.500Z</time>"), std::string::npos) << text;
    EXPECT_NE(text.find("<vembra:recorder_time>2024-03-05T08:09:10</vembra:recorder_time>"),
              std::string::npos);
    std::string out, err;
    ASSERT_EQ(test::RunCommand(
                  "TZ=Asia/Tokyo gpsbabel -t -i gpx -f " + test::ShellQuote(gpx) + " -o unicsv,utc=0 -F -",
                  &out, &err),
              0)
        << err;
    // Two points, the first at 06:09:07 UTC whatever the zone of the machine.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_NE(out.find("2024/03/05,06:09:07"), std::string::npos) << out;
    EXPECT_NE(
        test::ReadFile(kml).find("<begin>2024-03-05T06:09:07Z</begin><end>2024-03-05T06:09:08.500Z</end>"),
        std::string::npos);
    ASSERT_EQ(
        test::RunCommand("gpsbabel -t -i kml -f " + test::ShellQuote(kml) + " -o unicsv -F -", &out, &err), 0)
        << err;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
}

}  // namespace
}  // namespace vembra
