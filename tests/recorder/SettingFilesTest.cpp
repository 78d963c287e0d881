// The setting files of "car_set": framing, read rules and the text files.

#include <gtest/gtest.h>

#include "app/SettingsStore.h"
#include "recorder/ConfigLists.h"
#include "recorder/SettingFiles.h"
#include "support/TempDir.h"

namespace vembra::recorder {
namespace {

using test::ReadFile;
using test::TempDir;

// Turns encoded bytes into a string for WriteFile and substr.
std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(SettingFiles, FramingRejectsShortLongWrongMagicAndWrongChecksum) {
    TempDir dir;
    VideoSettings v;
    v.format = 1;
    v.rates = {30, 10, 10, 10};
    v.quality = 2;
    const Bytes good = EncodeVideo(v);
    ASSERT_EQ(good.size(), kVideoVcfSize);
    // The magic is the little-endian word at byte 0.
    EXPECT_EQ(GetLE32(good.data()), kVideoVcfMagic);
    const auto back = ReadVideo(dir.WriteFile("good.vcf", Str(good)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, 1);
    EXPECT_EQ(back->rates, v.rates);
    EXPECT_EQ(back->quality, 2);

    Bytes badSum = good;
    // One flipped bit in the body breaks the checksum.
    badSum[20] ^= 1;
    Bytes badMagic = good;
    badMagic[0] ^= 1;
    SealFramed(badMagic);  // a consistent checksum does not rescue a foreign magic
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"short", Str(good).substr(0, 52)},
                 {"long", Str(good) + std::string(4, '\0')},
                 {"checksum", Str(badSum)},
                 {"magic", Str(badMagic)},
                 {"empty", ""}};
    for (const auto& c : cases) EXPECT_FALSE(ReadVideo(dir.WriteFile(c.name, c.bytes))) << c.name;
    EXPECT_FALSE(ReadVideo(dir / "missing"));
}

TEST(SettingFiles, VideoDefaultsFollowThePlayerSettings) {
    TempDir dir;
    // Over an empty Config.ini every value comes from the built-in defaults.
    CSettingsStore settings(dir / "Config.ini", dir.Path().string() + "/");
    VideoSettings v = VideoDefaults(settings);
    EXPECT_EQ(v.format, 0);
    EXPECT_EQ(v.rates, (std::array<int, 4>{30, 15, 15, 15}));
    EXPECT_EQ(v.quality, 0);

    // EncodeFrameSize 2 sets all rates to 15; format 7 is clamped to 1 and quality 9 to 2.
    settings.WriteInt("Config", "EncodeFrameSize", 2);
    settings.WriteInt("Default", "VideoFormat_DtValue", 7);        // beyond the two formats
    settings.WriteInt("Default", "VideoQualityFront_DtValue", 9);  // beyond "Low"
    v = VideoDefaults(settings);
    EXPECT_EQ(v.rates, (std::array<int, 4>{15, 15, 15, 15}));
    EXPECT_EQ(v.format, 1);
    EXPECT_EQ(v.quality, 2);
    settings.WriteInt("Default", "VideoFrameRateFront_DtValue", 1);  // "15", "30" -> 30
    EXPECT_EQ(VideoDefaults(settings).rates, (std::array<int, 4>{30, 30, 30, 30}));
}

TEST(SettingFiles, CameraFileGivesTheIndexOfItsValueInTheTable) {
    TempDir dir;
    CSettingsStore settings(dir / "Config.ini", dir.Path().string() + "/");
    const auto table = CameraTable(settings, 1);
    // The table for camera 1 is five values from settings, numbered from 1: key "4" of "Camera-2"
    // set to 99 becomes index 3.
    EXPECT_EQ(table, (std::array<int, 5>{1, 11, 21, 31, 41}));
    // The value's decimal digits follow a 0x prefix: 21 is written as 0x21.
    EXPECT_EQ(EncodeCameraCfg(21), "carcam01\nw 0x14 0x21\n");
    const struct {
        std::string text;
        int index;
    } cases[] = {{"carcam01\nw 0x14 0x21\n", 2},
                 {"carcam01\nw 0x14 0x22\n", 2},
                 {"carcam01\nw 0x14 0x41\n", 4},
                 {"carcam01\nw 0x14 0x1\n", 0},
                 {"garbage", 2},
                 {"", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadCameraCfg(dir.WriteFile("camera1.cfg", c.text), table), c.index) << c.text;
    EXPECT_EQ(ReadCameraCfg(dir / "none.cfg", table), 2);
    settings.WriteInt("Camera-2", "4", 99);
    EXPECT_EQ(ReadCameraCfg(dir.WriteFile("camera2.cfg", EncodeCameraCfg(99)), CameraTable(settings, 2)), 3);
}

TEST(SettingFiles, LockFileScramblesEachByteByItsPosition) {
    TempDir dir;
    Accounts a;
    a.user = {"A", "bob"};
    a.password = {"", "secret99"};
    const Bytes b = EncodeLockFile(a);
    ASSERT_EQ(b.size(), kLockFileSize);
    // Each byte of a 16-byte field gets its index within that field plus 31: 'A' is 65, so 65 + 0
    // + 31 = 96 = 0x60.
    EXPECT_EQ(b[4], 0x60);        // 'A' + 0 + 31
    EXPECT_EQ(b[5], 0 + 1 + 31);  // padding is scrambled too
    // The second user field starts at 20 and its count restarts at 0, so 'b' only gets 31 added.
    EXPECT_EQ(b[20], 'b' + 31);
    const auto back = ReadLockFile(dir.WriteFile("lockfile.cfg", Str(b)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->user, a.user);
    EXPECT_EQ(back->password, a.password);
}

TEST(SettingFiles, TwinIsReadWhenTheFirstDisplayFileIsDamaged) {
    TempDir dir;
    const LcdBrightness lcd{630, 7, 2000, 2};
    // WriteTwin writes the same bytes to the file and to a copy with "2" appended to its name.
    ASSERT_TRUE(WriteTwin(dir / "setlcd.vcf", EncodeSetLcd(lcd)));
    EXPECT_EQ(ReadFile(dir / "setlcd.vcf"), ReadFile(dir / "setlcd.vcf2"));
    dir.WriteFile("setlcd.vcf", "broken");
    const auto back = ReadSetLcd(dir / "setlcd.vcf");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dayStart, 630);
    EXPECT_EQ(back->nightLevel, 2);
    std::filesystem::remove(dir / "setlcd.vcf2");
    // With the first file broken and the copy gone there is nothing left to read.
    EXPECT_FALSE(ReadSetLcd(dir / "setlcd.vcf"));
}

TEST(SettingFiles, TextFilesAndSmallReadRules) {
    TempDir dir;
    EXPECT_EQ(EncodeChannelCount(2), "ChannelCount=2");
    // Any count other than 1 or 2 is written as 1.
    EXPECT_EQ(EncodeChannelCount(5), "ChannelCount=1");
    EXPECT_EQ(ReadChannelCount(dir.WriteFile("c1", "ChannelCount=1")), 1);
    // Unreadable or missing files read as 2 channels.
    EXPECT_EQ(ReadChannelCount(dir.WriteFile("c2", "junk")), 2);
    EXPECT_EQ(ReadChannelCount(dir / "none"), 2);
    // Leading spaces are skipped and only the first eight characters are kept: "BUS0123456" gives
    // "BUS01234".
    EXPECT_EQ(ReadDeviceId(dir.WriteFile("MDVR_ID", "  BUS0123456 rest\n")), "BUS01234");
    EXPECT_EQ(ReadDeviceId(dir / "none"), "");

    const ModeLevel bad = ReadSensor2Gse(dir / "none", 0, 3);
    EXPECT_FALSE(bad.fromFile);
    // Without a file the level passed in, 3, is returned and fromFile is false.
    EXPECT_EQ(bad.level, 3);
    const ModeLevel clamped = ReadSensor2Gse(dir.WriteFile("s2", Str(EncodeSensor2Gse(4, 9))), 0, 3);
    EXPECT_TRUE(clamped.fromFile);
    EXPECT_EQ(clamped.mode, 3);
    // Stored values 4 and 9 are clamped on reading to mode 3 and level 4.
    EXPECT_EQ(clamped.level, 4);

    CameraSetting c{5, -3, 0, 20};
    ASSERT_TRUE(WriteCameraSetting(dir / "CameraSetting.cfg", c));
    // The second argument supplies the values used when the file cannot be read; contrast is
    // stored signed.
    const CameraSetting back = ReadCameraSetting(dir / "CameraSetting.cfg", {});
    EXPECT_EQ(back.contrast, -3);
    EXPECT_EQ(back.sharpness, 20);
}

}  // namespace
}  // namespace vembra::recorder

namespace vembra::recorder {
namespace {

TEST(ConfigLists, ChoicesOfTheBasePage) {
    TempDir dir;
    CSettingsStore settings(dir / "Config.ini", dir.Path().string() + "/");
    const FrameRateChoice second = OnVideoFormatChange(settings, 1);
    // Format 1 offers six rates; format 0 only two.
    EXPECT_EQ(second.rates, (std::vector<int>{5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(second.selected, 5);
    EXPECT_EQ(OnVideoFormatChange(settings, 0).rates, (std::vector<int>{15, 30}));
    settings.WriteInt("Default", "VideoFrameRateFront_DfSet", 4);
    EXPECT_EQ(OnVideoFormatChange(settings, 0).rates.back(), 30);  // "25(PAL) / 30(NTSC)"
    // Parking modes count half hours: 2 is "01:00" and 48 is "24:00", while 49 never powers off.
    EXPECT_EQ(ParkingModeName(2), "01:00");
    EXPECT_EQ(ParkingModeName(49), "Never Power off");
    EXPECT_EQ(ParkingModeName(48), "24:00");
    EXPECT_EQ(ParkingRatePosition(15), 3);
    // Text is cut at ten characters, and earlier at the first byte outside printable ASCII,
    // whether a control byte or any byte above 0x7F.
    EXPECT_EQ(CutCountedText("AB12345678901", 10), "AB12345678");
    EXPECT_EQ(CutCountedText("AB\x1e"
                             "CD",
                             10),
              "AB");
    EXPECT_EQ(CutCountedText("AB\xc3\xa9", 10), "AB");
    // Format 0 names three rates, with the last label shared by PAL and NTSC.
    EXPECT_EQ(FrameRateNames(settings, 0), (std::vector<std::string>{"10", "15", "25(PAL) / 30(NTSC)"}));
    EXPECT_EQ(FrameRateNames(settings, 1).back(), "30");
}

// Every line of "Provinces" is a prefix, whatever it holds; the sections around stay out.
TEST(ConfigLists, PlatePrefixesOfTheLanguageFile) {
    TempDir dir;
    const auto file =
        dir.WriteFile("zh_CN.ini",
                      "\xEF\xBB\xBF[Language String]\r\nStop=\xE5\x81\x9C\r\n"
                      "[Provinces]\r\n\xE4\xBA\xAC\r\n; comment\r\n\r\n  \xE6\xB2\xAA \r\nA=B\r\n"
                      "[Other]\r\nX\r\n");
    // The BOM, section headers, comment lines and blank lines are dropped, surrounding spaces are
    // trimmed and "A=B" is kept whole as a prefix.
    EXPECT_EQ(PlatePrefixes(file), (std::vector<std::string>{"\xE4\xBA\xAC", "\xE6\xB2\xAA", "A=B"}));
    EXPECT_TRUE(PlatePrefixes(dir / "absent.ini").empty());
}

}  // namespace
}  // namespace vembra::recorder
