// Subtitle cues and table lines of the engine values; ffmpeg's subtitle reader judges the
// ".srt" file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/TempDir.h"
#include "vehicle/export/EngineDataExport.h"

namespace vembra {
namespace {

using test::ReadFile;
using test::TempDir;

EngineValues Values(std::int64_t time, int status = 0) {
    EngineValues v;
    v.time = time;
    v.speed = 60;
    v.rpm = 2100;
    v.load = 35;
    v.battery = 13.2;
    v.temperature = 90;
    v.throttle = 12;
    v.status = status;
    v.airMassFlow = 30;
    v.distance = 1234;
    v.fuelEconomy = 12.5;
    return v;
}

TEST(EngineData, DecodesUnitsWithAndWithoutTheOptionalFields) {
    const std::string full = std::string("\0\0\0\4", 4) + "3C0BB8232078190A1404D27D";
    EngineValues v;
    ASSERT_TRUE(DecodeEngineValues(reinterpret_cast<const std::uint8_t*>(full.data()), full.size(), 7, v));
    EXPECT_EQ(v.time, 7);
    EXPECT_EQ(v.speed, 60);
    EXPECT_EQ(v.rpm, 3000);
    EXPECT_EQ(v.load, 0x23);
    EXPECT_DOUBLE_EQ(v.battery, 13.2);
    EXPECT_EQ(v.temperature, 0x78 - 40);
    EXPECT_EQ(v.throttle, 0x19);
    EXPECT_EQ(v.status, 0x0A);
    EXPECT_EQ(v.airMassFlow, 3 * 0x14);
    EXPECT_EQ(v.distance, 0x04D2);
    EXPECT_DOUBLE_EQ(v.fuelEconomy, 12.5);
    // Exactly 20 bytes: the optional fields are 0; digits 00 give 10.0 V and -40 C.
    const std::string basic = std::string("\0\0\0\4", 4) + "0000000000000000";
    ASSERT_TRUE(DecodeEngineValues(reinterpret_cast<const std::uint8_t*>(basic.data()), basic.size(), 1, v));
    EXPECT_DOUBLE_EQ(v.battery, 10.0);
    EXPECT_EQ(v.temperature, -40);
    EXPECT_EQ(v.airMassFlow + v.distance, 0);
    EXPECT_FALSE(DecodeEngineValues(reinterpret_cast<const std::uint8_t*>(basic.data()), 12, 1, v));
}

// With host local time off, 1709626150 prints as the UTC stamp 2024-03-05 08:09:10.
TEST(EngineData, TableHeaderAndRecordLineByteForByte) {
    EXPECT_EQ(CsvHeaderLine(),
              "\"Date\",\"Time\",\"Speed(Km/h)\",\"RPM\",\"Engine Loading(%)\",\"Battery Voltage(V)\","
              "\"Engine Temperature(C)\",\"Throttle Position(%s)\",\"Status\",\"DTC\",\"Cruise\",\"Clutch\","
              "\"Brake\",\"MAF\",\"Distance(Km)\",\"Average Fuel Economy(Km/L)\"\r\n");
    DataExportSettings s;
    s.hostLocalTime = false;
    // 2024-03-05 08:09:10; status 0x0A: cruise reported off, brake reported off.
    EXPECT_EQ(
        CsvRecordLine(Values(1709626150, 0x0A), s),
        "\"2024-03-05\",\"08:09:10\",\"60\",\"2100\",\"35\",\"13.2\",\"90\",\"12\",\"Normal\",\"Normal\","
        "\"Cruise Control OFF\",\"\",\"Brake OFF\",\"30\",\"1234\",\"12.5\"\r\n");
    // A display time base of 3600 moves the same stamp one hour on, to 09:09:10. Status 0xFF turns
    // every flag column on, including the ones 0x0A leaves off.
    s.displayTimeBase = 3600;
    EXPECT_EQ(
        CsvRecordLine(Values(1709626150, 0xFF), s),
        "\"2024-03-05\",\"09:09:10\",\"60\",\"2100\",\"35\",\"13.2\",\"90\",\"12\",\"Emergency Braking\","
        "\"DTC ON\",\"Cruise Control ON\",\"Clutch ON\",\"Brake ON\",\"30\",\"1234\",\"12.5\"\r\n");
}

// Cue times count from the base given to Begin, so record time 1010 with base 1000 starts at
// 00:00:10.
TEST(EngineData, CuesAreSpreadOverTheSecondsToTheNextRecord) {
    TempDir dir;
    const std::string base = (dir / "c-Cam1").string();
    DataExportSettings s;
    CEngineDataFiles files;
    files.Begin(base, 1000, s);
    // Cues of one second are held until a later second arrives. Three records in second 10 split
    // it into thirds: 000–333, 333–666 and 666–999 ms.
    for (int i = 0; i < 3; ++i) files.WriteRecord(Values(1010));
    files.WriteRecord(Values(1011));  // second 11: the three cues of second 10 are written
    // The gap from 1011 to 1019 is 8 seconds, but the cue for 1011 ends at 15.999, so one cue
    // spans at most 5 seconds.
    files.WriteRecord(Values(1019));  // 8 seconds later: spread over 5
    // Close writes the pending record at 1019 with a 1-second cue, 19.000–19.999.
    ASSERT_TRUE(files.Close());       // the last one over 1 second

    const std::string srt = ReadFile(base + ".srt");
    const char* starts[] = {
        "1\r\n00:00:10,000 --> 00:00:10,333\r\n", "2\r\n00:00:10,333 --> 00:00:10,666\r\n",
        "3\r\n00:00:10,666 --> 00:00:10,999\r\n", "4\r\n00:00:11,000 --> 00:00:15,999\r\n",
        "5\r\n00:00:19,000 --> 00:00:19,999\r\n"};
    // Each cue heading is looked for anywhere in the file, and a miss names the cue.
    for (const char* cue : starts) EXPECT_NE(srt.find(cue), std::string::npos) << cue;
    EXPECT_NE(
        srt.find("Speed: 60.0 Km/h       RPM: 2100\r\nEngine Loading: 35%    Battery Voltage: 13.2 V\r\n"
                 "Engine Temperature: 90 C\r\nThrottle Position: 12%\t\r\n\r\n"),
        std::string::npos);
    const std::string csv = ReadFile(base + ".csv");
    EXPECT_EQ(csv.substr(0, CsvHeaderLine().size()), CsvHeaderLine());
    // Six line ends are the header plus the five records.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);

    // ffmpeg reads the cues.
    std::string out, err;
    EXPECT_EQ(test::RunCommand("ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                                   test::ShellQuote(base + ".srt"),
                               &out, &err),
              0)
        << err;
    // The first packet starts at 10 s and lasts one third of a second. The next line begins with
    // the second cue's start time.
    EXPECT_EQ(out.substr(0, 20), "10.000000,0.333000\n1");
    EXPECT_TRUE(err.empty()) << err;
}

TEST(EngineData, MilesAndFahrenheitInTheCues) {
    DataExportSettings s;
    // With speed factor 0.6214, 60 Km/h becomes 37.284, printed with one decimal as 37.3.
    s.speedFactor = 0.6214;
    s.speedUnit = "Mile/h";
    // In Fahrenheit, 90 C becomes 90 × 9/5 + 32 = 194 F.
    s.fahrenheit = true;
    const std::string cue = FormatCue(1, 0, 999, Values(0, 0x80), s);
    EXPECT_NE(cue.find("Speed: 37.3 Mile/h"), std::string::npos);
    EXPECT_NE(cue.find("Engine Temperature: 194 F"), std::string::npos);
    // With status 0x80, "Emergency Braking" follows the tab after the throttle value on the same
    // line.
    EXPECT_NE(cue.find("12%\tEmergency Braking\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vembra
