// G-sensor table, time zones, daylight-saving transitions and the event setting files.

#include <gtest/gtest.h>

#include <cstdlib>

#include "recorder/EventSettings.h"
#include "recorder/GsensorTable.h"
#include "recorder/SettingFiles.h"
#include "recorder/TimeZoneTable.h"
#include "support/TempDir.h"

namespace vembra::recorder {
namespace {

using test::TempDir;

// Encoders return byte vectors; this turns them into strings for WriteFile, substr and
// concatenation.
std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Runs the body with TZ set, restoring the previous zone afterwards.
class ScopedTz {
public:
    // getenv returns null when TZ is unset, so m_had records whether there is a value to restore;
    // tzset makes the C library re-read TZ before the next conversion.
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Unsets TZ when it was unset before, so later tests see the same zone as before this one.
    ~ScopedTz() {
        if (m_had) {
            ::setenv("TZ", m_old.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(GsensorTable, ThresholdsAndReadingTheModeBack) {
    EXPECT_EQ(Thresholds(1, 3, 5), (GThresholds{154, 154, 154}));
    // Level 0 turns the sensor off but keeps the thresholds that level 3 gives.
    EXPECT_EQ(Thresholds(1, 3, 0), (GThresholds{77, 77, 77}));  // off keeps level 3's values
    EXPECT_EQ(Thresholds(3, 1, 2), (GThresholds{230, 153, 1021}));
    EXPECT_EQ(Thresholds(9, 0, 1), (GThresholds{230, 230, 307}));  // unknown set reads as set 1

    TempDir dir;
    // Every case starts from mode 2 and level 3; Missing and NoMatch leave the mode as it was,
    // while a bad checksum sets the mode to 0 and keeps the level.
    const struct {
        const char* what;
        std::string file;
        GseMatch match;
        int mode;
        int level;
    } cases[] = {
        {"set 1 mode 1 level 4", Str(EncodeSensorGse({{154, 154, 230}, true})), GseMatch::Matched, 1, 4},
        // Modes 1 and 2 share their rows: the first wins.
        {"sensor off", Str(EncodeSensorGse({{77, 77, 77}, false})), GseMatch::SensorOff, 2, 0},
        {"custom thresholds", Str(EncodeSensorGse({{100, 100, 100}, true})), GseMatch::NoMatch, 2, 3},
        {"bad checksum", Str(EncodeSensorGse({{26, 26, 26}, true})).substr(0, 16) + "XXXX",
         GseMatch::BadChecksum, 0, 3},
        {"wrong size", "short", GseMatch::Missing, 2, 3},
    };
    for (const auto& c : cases) {
        // Mode and level are in-out arguments, so they are reset before every case.
        int mode = 2, level = 3;
        EXPECT_EQ(ModeLevelFromSensorGse(dir.WriteFile("sensor.gse", c.file), 1, 0, 3, mode, level), c.match)
            << c.what;
        EXPECT_EQ(mode, c.mode) << c.what;
        EXPECT_EQ(level, c.level) << c.what;
    }
    // Thresholds are stored signed: -2 survives the round trip.
    EXPECT_EQ(ReadSensorGseThresholds(dir.WriteFile("s", Str(EncodeSensorGse({{1, -2, 3}, true})))),
              (GThresholds{1, -2, 3}));
}

TEST(TimeZoneTable, LookupsByOffsetAndZoneCode) {
    const CTimeZoneTable zones(3600);
    EXPECT_EQ(zones.Row(0).offsetSeconds, 3600);
    // 43200 + 5 h 45 min is 63900: table row 10 but zone code 18, so row index and zone code are
    // separate numberings.
    EXPECT_EQ(zones.RowOfOffset(43200 + 5 * 3600 + 45 * 60), 10);
    EXPECT_EQ(zones.ZoneCodeOfOffset(43200 + 5 * 3600 + 45 * 60), 18);
    // 43200 + 5 h 15 min is 62100, which matches no row.
    EXPECT_EQ(zones.RowOfOffset(43200 + 5 * 3600 + 15 * 60), -1);
    EXPECT_EQ(zones.RowOfZoneCode(18), 8);
    EXPECT_EQ(zones.Row(8).name, "+05:00 AMST Armenia Summer Time");
    // 46800 matches row 0, the computer's own zone, and row 2; the lookup skips row 0.
    EXPECT_EQ(zones.RowOfOffset(43200 + 3600), 2);  // row 0 is never the answer
    // 43200 - 34200 = 9000, the offset of -09:30.
    EXPECT_EQ(zones.RowOfOffset(43200 - 9 * 3600 - 1800), 37);
    EXPECT_EQ(zones.RowOfZoneCode(99), -1);
}

TEST(TimeZoneTable, ComputerZoneAndDaylightSavingTransitions) {
    {
        ScopedTz tz("Asia/Kathmandu");
        EXPECT_EQ(SystemStandardOffset(), 20700);
        // A zone without daylight saving gives one {0, 0} pair for each of the two requested
        // years.
        const auto none = SystemDstTransitions(2027, 2);
        EXPECT_EQ(none, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 0}}));
    }
    {
        ScopedTz tz("Europe/Berlin");
        EXPECT_EQ(SystemStandardOffset(), 3600);
        // One pair per year from the first year given, with the start of daylight saving first and
        // its end second.
        const auto pairs = SystemDstTransitions(2027, 10);
        ASSERT_EQ(pairs.size(), 10u);
        EXPECT_EQ(pairs[0].first, 1806195600);   // 2027-03-28 01:00 UTC
        EXPECT_EQ(pairs[0].second, 1824944400);  // 2027-10-31 01:00 UTC
        const Bytes file = EncodeLocalDst(pairs);
        ASSERT_EQ(file.size(), kLocalDstSize);
        // The magic occupies bytes 0 to 3, so the first start time is the little-endian word at
        // byte 4.
        EXPECT_EQ(GetLE32(file.data() + 4), 1806195600u);
        EXPECT_TRUE(FramedValid(file, kLocalDstSize, kLocalDstMagic));
    }
    {
        // Southern hemisphere: the end (April) comes before the start (October).
        ScopedTz tz("Australia/Sydney");
        EXPECT_EQ(SystemStandardOffset(), 36000);
        const auto pairs = SystemDstTransitions(2027, 1);
        // The start is later in the year than the end, so a first greater than second is expected
        // here.
        EXPECT_GT(pairs[0].first, pairs[0].second);
        EXPECT_NE(pairs[0].second, 0);
    }
}

TEST(EventSettings, BeepVoiceSteeringAndDefaults) {
    // Entries are tenths of g and stored values are 256ths of g: 1 gives 25.6, kept as 25.
    EXPECT_EQ(SteeringStored(10), 256);  // 1.0 g
    EXPECT_EQ(SteeringStored(1), 25);    // 0.1 g
    EXPECT_EQ(SteeringEntry(256), 10);
    // SteeringEntry maps back only exact stored values; anything else reads as entry 0.
    EXPECT_EQ(SteeringEntry(100), 0);  // no entry gives 100: shown as 0.0 g
    EXPECT_EQ(BeepValueChoices(3).front(), 40);
    EXPECT_EQ(BeepValueChoices(4).back(), 120);

    TempDir dir;
    BeepVoice b;
    EXPECT_EQ(b.prompts[16], (std::array<int, 2>{1, 1}));
    b.prompts[3] = {0, 1};
    b.values[2] = SteeringStored(10);
    const Bytes file = EncodeBeepVoice(b);
    ASSERT_EQ(file.size(), kBeepVoiceSize);
    // Values begin at byte 140 as 4-byte little-endian words, so values[2] is at 148.
    EXPECT_EQ(GetLE32(file.data() + 140 + 8), 256u);
    const auto back = ReadBeepVoice(dir.WriteFile("BeepVoice.cfg", Str(file)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->prompts[3], (std::array<int, 2>{0, 1}));
    EXPECT_EQ(back->values, b.values);

    const Mobileye m{1, 5, 60, 9, 10};
    const auto mb = ReadMobileye(dir.WriteFile("Mobileye.cfg", Str(EncodeMobileye(m))));
    ASSERT_TRUE(mb);
    EXPECT_EQ(mb->hw1Times, 9);
    EXPECT_EQ(EncodeMobileye(m).size(), kMobileyeSize);

    EXPECT_EQ(ReadLeanAngle(dir.WriteFile("LeanAngle.cfg", Str(EncodeLeanAngle({0, 45, 300}))))->angle, 45);
    ASSERT_TRUE(WriteEventCorner(dir / "eventCorner.cfg", 7));
    EXPECT_EQ(ReadEventCorner(dir / "eventCorner.cfg"), 7);
    // A missing file gives an empty result rather than a default corner.
    EXPECT_FALSE(ReadEventCorner(dir / "none.cfg"));
}

}  // namespace
}  // namespace vembra::recorder
