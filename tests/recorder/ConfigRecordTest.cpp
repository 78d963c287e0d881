// Save all and load all against a card image and its FAT32 folder; defaults and profiles.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "CardImage.h"
#include "app/SettingsStore.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigLists.h"
#include "recorder/ConfigRecord.h"
#include "recorder/GsensorTable.h"
#include "recorder/TimeZoneTable.h"
#include "support/TempDir.h"

namespace vembra::recorder {
namespace {

using test::ReadFile;
using test::TempDir;

// Written into both card headers of each fixture image, and expected back as the sector's card id.
constexpr std::uint32_t kCardId = 4242;

// Each test gets a fresh temporary folder holding a card image with valid headers, a volume root
// "vol", an ini settings store and a zone table. The members are initialized in declaration order,
// so "dir" exists before the paths built on it.
struct Fixture {
    TempDir dir;
    std::filesystem::path image = dir / "card.img";
    CImageConfigDevice device{image};
    CardPaths card{dir / "vol"};
    CSettingsStore settings{dir / "Config.ini", dir.Path().string() + "/"};
    CTimeZoneTable zones{3600};
    // Only the volume root is created, not "car_set", so saving must create that folder itself.
    Fixture() {
        test::MakeCardImage(image, kCardId);
        std::filesystem::create_directories(card.root);
    }
    // Reads a whole file from the card's "car_set" folder.
    std::string CarSet(const char* name) const { return ReadFile(card.CarSet() / name); }
};

TEST(ConfigRecord, SaveAllThenLoadAllGivesTheSameSettings) {
    Fixture f;
    CConfigRecord r;
    // The fresh image has headers but no written configuration sector. The card id still comes
    // through, and the fields report a "default" origin.
    LoadAll(r, &f.device, f.card, f.settings, f.zones);
    EXPECT_EQ(r.sector.CardId(), kCardId);
    EXPECT_EQ(r.origin["VideoFormat"], "default");

    r.videoFormat = 1;
    r.videoFrameRateFront = 20;
    r.videoFrameRateRear = 10;
    r.videoQualityFront = 1;
    r.timeZone = 10;  // +05:45
    r.gsensorCarMode = 3;
    r.gsensorCarLevel = 5;
    r.sensorSensitivity = 4;
    r.enableCarInfo = 1;
    r.carInfo = "AB123";
    r.userName = {"admin", ""};
    r.password = {"pw", ""};
    r.unitSpeed = 1;
    r.powerMode = 2;  // "01:00"
    r.dst = 1;
    r.audio = 1;
    r.channelCount = 1;
    std::vector<std::string> failures;
    // "failures" collects the names of items that could not be written; it stays empty on full
    // success.
    ASSERT_TRUE(SaveAll(r, f.device, f.card, f.settings, f.zones, &failures));
    EXPECT_TRUE(failures.empty());

    // Each listed file is written twice, the second copy named with "2" appended, and both copies
    // must match byte for byte.
    for (const char* twin : {"video.vcf", "sensor.gse", "sensor2.gse", "camera1.cfg", "camera1A.cfg",
                             "camera2.cfg", "setlcd.vcf", "recaudio.acf", "rearcam.rcf", "vembrasetting.vbq"})
        EXPECT_EQ(f.CarSet(twin), f.CarSet((std::string(twin) + "2").c_str())) << twin;
    EXPECT_EQ(f.CarSet("camera1.cfg"), "carcam01\nw 0x14 0x41\n");
    EXPECT_EQ(f.CarSet("ChannelCount.cfg"), "ChannelCount=1");
    // The lock file and the daylight-saving file have fixed sizes; they exist here because an
    // account password and dst are set.
    EXPECT_EQ(f.CarSet("lockfile.cfg").size(), kLockFileSize);
    EXPECT_EQ(f.CarSet("local.dst").size(), kLocalDstSize);
    EXPECT_EQ(f.CarSet("ConfigTable.cfg").size(), 512u);
    const std::string gse = f.CarSet("sensor.gse");
    // The thresholds follow from the mode and level chosen above. Byte 10 is 1 here and 0 when the
    // level is 0, as the G-sensor test below shows.
    EXPECT_EQ(ReadSensorGseThresholds(f.card.CarSet() / "sensor.gse"), (GThresholds{154, 154, 154}));
    EXPECT_EQ(gse[10], 1);
    EXPECT_EQ(f.settings.Read(cfg::kTimeZone), 10);
    // The offset is stored as 43200 plus the offset in seconds: 5 × 3600 + 45 × 60 = 20700.
    EXPECT_EQ(f.settings.Read(cfg::kTimeZoneEx), 43200 + 20700);

    // The sector on the card carries the plate and the zone.
    const SectorReadResult s = ReadConfigSector(f.device, f.zones);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(static_cast<unsigned char>(s.sector.Text(sec::kPlate, 20)[0]), 138);  // 'A' = symbol 10
    EXPECT_EQ(s.sector.Text(sec::kPlate, 20).substr(1), "B123");
    EXPECT_EQ(s.sector.Int(sec::kZoneCode), 18);
    // The sector's parking mode carries powerMode unchanged, here 2.
    EXPECT_EQ(s.sector.Int(sec::kParkingMode), 2);

    CConfigRecord back;
    LoadAll(back, &f.device, f.card, f.settings, f.zones);
    EXPECT_EQ(back.videoFormat, 1);
    EXPECT_EQ(back.videoFrameRateFront, 20);
    EXPECT_EQ(back.videoFrameRateRear, 10);
    EXPECT_EQ(back.timeZone, 10);  // by the offset, since the sector has the marker
    EXPECT_EQ(back.gsensorCarMode, 3);
    EXPECT_EQ(back.gsensorCarLevel, 5);
    EXPECT_EQ(back.sensorSensitivity, 4);
    EXPECT_EQ(back.carInfo, "AB123");
    EXPECT_EQ(back.userName[0], "admin");
    EXPECT_EQ(back.password[0], "pw");
    EXPECT_EQ(back.unitSpeed, 1);
    EXPECT_EQ(back.powerMode, 2);
    EXPECT_EQ(back.dst, 1);
    EXPECT_EQ(back.channelCount, 1);
    // "origin" records where each loaded value came from: the frame rate from "video.vcf", the
    // format from "vembrasetting.vbq" and the accounts from the sector.
    EXPECT_EQ(back.origin["VideoFrameRateRear"], "file car_set/video.vcf");
    EXPECT_EQ(back.origin["VideoFormat"], "file car_set/vembrasetting.vbq");
    EXPECT_EQ(back.origin["UserName0"], "sector");

    // With "TimeZoneEx" at -1 only the zone code counts: +05:45 comes back as +05:00.
    f.settings.Write(cfg::kTimeZoneEx, -1);
    // Without this file the time zone can only come from the sector.
    std::filesystem::remove(f.card.CarSet() / "vembrasetting.vbq");
    LoadAll(back, &f.device, f.card, f.settings, f.zones);
    // Zone index 8 is what the zone code alone gives back, so the minutes are lost.
    EXPECT_EQ(back.timeZone, 8);
    EXPECT_EQ(back.origin["TimeZone"], "sector");

    // Switching daylight saving and the accounts off removes their files.
    r.dst = 0;
    r.userName = {"", ""};
    r.password = {"", ""};
    // The second save runs with dst off and both accounts empty.
    ASSERT_TRUE(SaveAll(r, f.device, f.card, f.settings, f.zones));
    EXPECT_FALSE(std::filesystem::exists(f.card.CarSet() / "local.dst"));
    EXPECT_FALSE(std::filesystem::exists(f.card.CarSet() / "lockfile.cfg"));
}

TEST(ConfigRecord, DamagedSettingsBlockKeepsFileValuesAndNeverWritesZerosBack) {
    Fixture f;
    CConfigRecord r;
    r.Reset(f.settings, f.zones, kCardId);
    r.videoFrameRateFront = 20;
    r.userName[1] = "op";
    r.password[1] = "pw";
    ASSERT_TRUE(SaveAll(r, f.device, f.card, f.settings, f.zones));
    std::filesystem::remove(f.card.CarSet() / "vembrasetting.vbq");
    // Flipping a byte of the block checksum damages only the inner block. The outer checksum over
    // words 0 to 126 is then recomputed, so the sector as a whole still reads as valid.
    auto raw = test::ReadAt(f.image, kConfigSectorOffset);
    raw[sec::kBlockChecksum] ^= 0x55;
    const std::uint32_t outer = RawXor(raw.data(), 0, 127);
    std::memcpy(raw.data() + sec::kChecksum, &outer, 4);
    test::WriteAt(f.image, kConfigSectorOffset, raw.data(), raw.size());

    CConfigRecord back;
    LoadAll(back, &f.device, f.card, f.settings, f.zones);
    EXPECT_EQ(back.videoFrameRateFront, 20);  // from "video.vcf", not the cleared block
    EXPECT_EQ(back.origin["VideoFrameRateFront"], "file car_set/video.vcf");
    // Fields kept only in the damaged block fall back to defaults, and their origin says why.
    EXPECT_EQ(back.origin["PowerMode"], "default (settings block damaged)");
    EXPECT_EQ(back.userName[1], "op");  // outside the block: kept
    EXPECT_EQ(back.sector.Int(sec::kTable3 + 4), 10);
    // Saving the loaded record must rebuild the block from the record instead of writing back the
    // cleared zeros. The front frame rate of 20 taken from the file proves this.
    ASSERT_TRUE(SaveAll(back, f.device, f.card, f.settings, f.zones));
    const SectorReadResult s = ReadConfigSector(f.device, f.zones);
    EXPECT_FALSE(s.blockCleared);
    EXPECT_EQ(s.sector.Int(sec::kFrontFrameRate), 20);
    EXPECT_EQ(s.sector.Int(sec::kRecorderSetting), 1);
}

TEST(ConfigRecord, GsensorOffWritesLevelThreeThresholdsWithTheFlagOff) {
    Fixture f;
    CConfigRecord r;
    r.Reset(f.settings, f.zones, kCardId);
    r.gsensorCarMode = 3;
    r.gsensorCarLevel = 0;
    ASSERT_TRUE(SaveAll(r, f.device, f.card, f.settings, f.zones));
    // With level 0 the thresholds equal those of level 3, and only the on flag in byte 10 is
    // cleared.
    EXPECT_EQ(ReadSensorGseThresholds(f.card.CarSet() / "sensor.gse"), (GThresholds{77, 77, 77}));
    EXPECT_EQ(f.CarSet("sensor.gse")[10], 0);
    // The record holds what the card now carries, as a load would give it.
    EXPECT_EQ((GThresholds{r.gx, r.gy, r.gz}), (GThresholds{77, 77, 77}));
    const std::string lv = f.CarSet("gsensorlv.cfg");
    EXPECT_EQ(lv[4], 1);  // level + 1
    // Byte 6 holds the mode, here 3.
    EXPECT_EQ(lv[6], 3);
}

TEST(ConfigRecord, SaveFailsWhenGsensorFileOrSectorCannotBeWritten) {
    Fixture f;
    CConfigRecord r;
    r.Reset(f.settings, f.zones, kCardId);
    // A folder in the place of "gsensorlv.cfg" makes that write fail.
    std::filesystem::create_directories(f.card.CarSet() / "gsensorlv.cfg");
    std::vector<std::string> failures;
    EXPECT_FALSE(SaveAll(r, f.device, f.card, f.settings, f.zones, &failures));
    // The last entry names the item that stopped the save.
    EXPECT_EQ(failures.back(), "gsensorlv.cfg");
    // Nothing after the G-sensor level was written, the sector least of all.
    EXPECT_FALSE(std::filesystem::exists(f.card.CarSet() / "video.vcf"));
    EXPECT_FALSE(ReadConfigSector(f.device, f.zones).valid);

    std::filesystem::remove(f.card.CarSet() / "gsensorlv.cfg");
    // A missing image has no card header, so the save stops at the header check.
    CImageConfigDevice gone(f.dir / "absent.img");
    failures.clear();
    EXPECT_FALSE(SaveAll(r, gone, f.card, f.settings, f.zones, &failures));
    EXPECT_EQ(failures.back(), "card header");

    // A disk without a card header (not a recorder card) is left alone entirely.
    TempDir other;
    const auto disk = other / "disk.img";
    // A zeroed file of card size but without headers.
    std::filesystem::resize_file(other.WriteFile("disk.img", ""), kConfigSectorOffset + 0x100000);
    CImageConfigDevice plain(disk);
    const CardPaths vol{other / "vol"};
    std::filesystem::create_directories(vol.root);
    EXPECT_FALSE(SaveAll(r, plain, vol, f.settings, f.zones));
    EXPECT_FALSE(WriteDefaults(r, plain, vol, f.settings, f.zones));
    // Neither call may touch the volume or the sector: the root stays empty and the sector stays
    // all zeros.
    EXPECT_TRUE(std::filesystem::is_empty(vol.root));
    const auto sector = test::ReadAt(disk, kConfigSectorOffset);
    EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; }));

    // A sector that cannot be written fails the save.
    const auto readOnly = f.dir / "ro.img";
    test::MakeCardImage(readOnly, kCardId);
    // Owner read only, so opening the image for writing should fail for a normal user.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    CImageConfigDevice ro(readOnly);
    failures.clear();
    if (::access(readOnly.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_FALSE(SaveAll(r, ro, f.card, f.settings, f.zones, &failures));
        EXPECT_EQ(failures.back(), "configuration sector");
    }
}

TEST(ConfigRecord, WritesNeverFollowLinksOutOfTheCardFolder) {
    Fixture f;
    CConfigRecord r;
    r.Reset(f.settings, f.zones, kCardId);
    const auto outside = f.dir.WriteFile("outside.txt", "keep");
    std::filesystem::create_directories(f.card.CarSet());
    // "video.vcf" points to a file outside the folder. The save must not write through the link
    // and must list the file as failed; the save's own result is not checked here.
    std::filesystem::create_symlink(outside, f.card.CarSet() / "video.vcf");
    std::vector<std::string> failures;
    SaveAll(r, f.device, f.card, f.settings, f.zones, &failures);
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_NE(std::find(failures.begin(), failures.end(), "video.vcf"), failures.end());

    // A "car_set" that is itself a link is refused before anything is written.
    const auto elsewhere = f.dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove_all(f.card.CarSet());
    // With "car_set" itself a link, both SaveAll and WriteDefaults must refuse, leaving the link's
    // target empty.
    std::filesystem::create_directory_symlink(elsewhere, f.card.CarSet());
    EXPECT_FALSE(SaveAll(r, f.device, f.card, f.settings, f.zones));
    EXPECT_FALSE(WriteDefaults(r, f.device, f.card, f.settings, f.zones));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(ConfigRecord, WriteDefaultsRestoresFilesAndSector) {
    Fixture f;
    CConfigRecord r;
    ASSERT_TRUE(WriteDefaults(r, f.device, f.card, f.settings, f.zones));
    const SectorReadResult s = ReadConfigSector(f.device, f.zones);
    EXPECT_TRUE(s.valid);
    // The written sector is compared in its card form with the defaults built from the same card
    // id and zone table.
    EXPECT_EQ(s.sector.ToCard(), CConfigSector::Defaults(kCardId, f.zones).ToCard());
    EXPECT_EQ(f.CarSet("camera2.cfg2"), "carcam01\nw 0x14 0x21\n");
    // The defaults read back from their files are audio off, video norm 0 and empty car data text.
    EXPECT_EQ(*ReadRecAudio(f.card.CarSet() / "recaudio.acf"), false);
    EXPECT_EQ(*ReadVideoNorm(f.card.CarSet() / "videonorm.vfg"), 0);
    EXPECT_EQ(*ReadCarData(f.card.CarSet() / "cardata.cdf")->info.c_str(), '\0');
}

TEST(ConfigRecord, ProfilesRoundTripAndMissingKeysKeepDefaults) {
    Fixture f;
    CConfigRecord r;
    r.Reset(f.settings, f.zones, kCardId);
    r.videoQualityFront = 2;
    r.carNotes = "depot 7";
    r.beep.values[6] = 80;
    r.wifi.ssid = "None";  // kept as it is, not read as a language choice
    r.net3g.serverPort = 7000;
    // Profile 1 goes into the settings ini under the section "config1".
    SaveProfile(r, f.settings, 1);
    EXPECT_EQ(f.settings.ReadProfileInt("VideoQualityFront", 1, -1), 2);
    EXPECT_EQ(CIniFile(f.settings.IniPath()).Read("config1", "wifi_SSID"), "None");

    CConfigRecord loaded;
    LoadProfile(loaded, f.settings, f.zones, 1);
    EXPECT_EQ(loaded.profile, 1);
    EXPECT_EQ(loaded.videoQualityFront, 2);
    EXPECT_EQ(loaded.carNotes, "depot 7");
    EXPECT_EQ(loaded.beep.values[6], 80);
    EXPECT_EQ(loaded.net3g.serverPort, 7000);
    EXPECT_EQ(loaded.wifi.ssid, "None");
    EXPECT_EQ(loaded.origin["CarNotes"], "profile 1");

    // Profile 2 was never saved, so every field keeps its default value and the "default" origin.
    CConfigRecord empty;
    LoadProfile(empty, f.settings, f.zones, 2);
    EXPECT_EQ(empty.videoQualityFront, 0);
    EXPECT_EQ(empty.ntscPal, 1);
    EXPECT_EQ(empty.sensorSensitivity, 2);
    EXPECT_EQ(empty.origin["CarNotes"], "default");
}

TEST(ConfigRecord, SetFieldChecksKeysAndValues) {
    Fixture f;
    CConfigRecord r;
    r.Reset(f.settings, f.zones, kCardId);
    std::string error;
    // The key matches regardless of case, and the origin is stored under the canonical name as
    // "set".
    EXPECT_TRUE(SetField(r, "videoqualityfront", "2", &error));
    EXPECT_EQ(r.videoQualityFront, 2);
    EXPECT_EQ(r.origin["VideoQualityFront"], "set");
    // "AB-12" is accepted, but TextWarnings reports one warning for it.
    EXPECT_TRUE(SetField(r, "CarInfo", "AB-12", &error));
    EXPECT_EQ(TextWarnings(r).size(), 1u);
    const struct {
        const char* key;
        const char* value;
    } bad[] = {{"Nope", "1"},           {"VideoQualityFront", "3"}, {"PowerMode", "50"},
               {"3G_svrport", "0"},     {"TimeZone", "x"},          {"CarInfo", "12345678901234567"},
               {"wifi_Encrypt", "WEP"}, {"DeviceId", "A"}};
    // Each pair must be refused: an unknown key, values out of range or not numeric, a
    // 17-character plate, an unknown encryption or a bad device id.
    for (const auto& b : bad) EXPECT_FALSE(SetField(r, b.key, b.value, &error)) << b.key;
    // A leading letter becomes a single byte, "A" becoming 0x8a (138, as in the sector check
    // above), while digits pass through. A leading "-" leaves the text unchanged, and DecodePlate
    // reverses the mapping.
    EXPECT_EQ(EncodePlate("A12"),
              "\x8a"
              "12");
    EXPECT_EQ(DecodePlate(EncodePlate("Z9")), "Z9");
    EXPECT_EQ(EncodePlate("-1"), "-1");
}

TEST(ConfigRecord, SaveReportNamesWhatWasWrittenAndWhatFailedWithItsReason) {
    Fixture f;
    CConfigRecord r;
    r.Reset(f.settings, f.zones, kCardId);
    // The folder makes the write fail with EISDIR, whose message is expected as the reason.
    std::filesystem::create_directories(f.card.CarSet() / "video.vcf");  // a folder in the file's place
    SaveReport report;
    // A failed "video.vcf" does not fail the whole save, unlike "gsensorlv.cfg" or the sector.
    EXPECT_TRUE(SaveAll(r, f.device, f.card, f.settings, f.zones, nullptr, &report));
    // The order is fixed: "CameraSetting.cfg" first, "gsensorlv.cfg" second and the sector last.
    // "cardata.cdf" appears once, and the "2" copies are listed too.
    EXPECT_EQ(report.written.front(), "CameraSetting.cfg");
    EXPECT_EQ(report.written[1], "gsensorlv.cfg");
    EXPECT_EQ(std::count(report.written.begin(), report.written.end(), "cardata.cdf"), 1);
    EXPECT_NE(std::find(report.written.begin(), report.written.end(), "sensor.gse2"), report.written.end());
    EXPECT_EQ(report.written.back(), "configuration sector");
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].first, "video.vcf");
    EXPECT_EQ(report.failed[0].second, std::strerror(EISDIR));

    // The pages: the WiFi copy in the card root comes after the one in "car_set".
    r.wifi.password = "12345678";
    SaveReport pages;
    // Only the named pages are written, beep first here and the WiFi file twice.
    EXPECT_TRUE(SavePages(r, f.card, {"wifi", "beep"}, nullptr, &pages));
    EXPECT_EQ(pages.written,
              (std::vector<std::string>{"BeepVoice.cfg", "wifi_cfg.txt", "wifi_cfg.txt (card root)"}));
}

// A card whose FAT32 volume is not mounted: the sector alone, and no file looked for or
// written anywhere else (the working folder holds a "car_set" that must stay untouched).
TEST(ConfigRecord, WithoutAVolumeOnlyTheSectorIsReadAndWritten) {
    Fixture f;
    const auto cwd = std::filesystem::current_path();
    // The working folder is switched so that a relative "car_set" would land in the temporary
    // folder. It is restored further down.
    std::filesystem::current_path(f.dir.Path());
    std::filesystem::create_directories(f.dir / "car_set");
    CConfigRecord onDisk;
    onDisk.Reset(f.settings, f.zones, kCardId);
    onDisk.audio = 0;
    // This file says audio is on, so a load that wrongly read it would show that in the "Audio"
    // origin.
    ASSERT_TRUE(WriteFileBytes(f.dir / "car_set" / "recaudio.acf", EncodeRecAudio(true)));

    CConfigRecord r;
    LoadAll(r, &f.device, CardPaths{}, f.settings, f.zones);
    EXPECT_EQ(r.origin["Audio"], "default");
    r.powerMode = kParkingNeverOff;
    r.timeZone = 10;
    SaveReport report;
    // With empty CardPaths the file saves fail, while SaveSectorOnly writes just the sector and
    // the settings store.
    EXPECT_FALSE(SaveAll(r, f.device, CardPaths{}, f.settings, f.zones, nullptr, &report));
    EXPECT_FALSE(SavePages(r, CardPaths{}, {"beep"}, nullptr, &report));
    ASSERT_TRUE(SaveSectorOnly(r, f.device, f.settings, f.zones, &report));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(report.written, std::vector<std::string>{"configuration sector"});
    // The working "car_set" still holds only the one file put there above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir / "car_set"), {}), 1);
    const SectorReadResult s = ReadConfigSector(f.device, f.zones);
    ASSERT_TRUE(s.valid);
    // kParkingNeverOff is stored in the sector as 49.
    EXPECT_EQ(s.sector.Int(sec::kParkingMode), 49);
    EXPECT_EQ(f.settings.Read(cfg::kTimeZone), 10);

    // Not a recorder card: refused, nothing written.
    CImageConfigDevice gone(f.dir / "absent.img");
    SaveReport refused;
    EXPECT_FALSE(SaveSectorOnly(r, gone, f.settings, f.zones, &refused));
    EXPECT_EQ(refused.failed.at(0).first, "card header");
}

TEST(ConfigRecord, SaveRefusalsStopWhatTheRecorderCouldNotUse) {
    CConfigRecord ok;
    ok.wifi.password = "12345678";
    ok.enableCarInfo = 1;
    ok.carInfo = "1234567890";
    ok.userName[0] = std::string(15, 'u');
    // The base record sits at each limit: an 8-character WiFi password, a 10-character plate and a
    // 15-character user name, so it raises no refusal.
    EXPECT_TRUE(SaveRefusals(ok, {"base", "wifi", "3g"}).empty());
    const struct {
        const char* page;
        std::function<void(CConfigRecord&)> change;
        const char* message;
    } cases[] = {
        {"wifi", [](CConfigRecord& r) { r.wifi.password = "1234567"; }, "Please Enter Min. 8 Digits."},
        {"wifi",
         [](CConfigRecord& r) {
             r.wifi.password = "1234567";
             r.wifi.authMode = "OPEN";
         },
         "Please Enter Min. 8 Digits."},
        {"base", [](CConfigRecord& r) { r.carInfo = "12345678901"; },
         "The car plate takes at most 10 characters."},
        {"base", [](CConfigRecord& r) { r.password[1] = std::string(16, 'p'); },
         "User names and passwords take at most 15 characters."},
        {"3g", [](CConfigRecord& r) { r.net3g.serverPort = 65536; }, "The server port number is wrong."},
        {"3g", [](CConfigRecord& r) { r.newSystemPW = "a"; }, "The passwords you entered do not match."},
    };
    for (const auto& c : cases) {
        // Each case starts from a copy of "ok", so only its one change can cause the refusal.
        CConfigRecord r = ok;
        c.change(r);
        EXPECT_EQ(SaveRefusals(r, {c.page}), std::vector<std::string>{c.message}) << c.message;
        // A page that is not saved does not refuse.
        EXPECT_TRUE(SaveRefusals(r, {"camera"}).empty()) << c.message;
    }
    // A plate that is not shown is not stored, whatever its edit held.
    CConfigRecord hidden = ok;
    hidden.enableCarInfo = 0;
    hidden.carInfo = "12345678901";
    EXPECT_TRUE(SaveRefusals(hidden, {"base"}).empty());
}

TEST(ConfigRecord, AProfileAppliedToACardKeepsTheCardsOwnFields) {
    Fixture f;
    CConfigRecord card;
    card.Reset(f.settings, f.zones, kCardId);
    card.camera.brightness = 7;
    card.lean.angle = 45;
    card.parkingFrameRate = 10;
    card.videoQualityFront = 2;
    CConfigRecord profile;
    LoadProfile(profile, f.settings, f.zones, 0);
    // AdoptCardFields copies the card id, camera, lean and parking frame rate from the card into
    // the profile, while fields like video quality stay as the profile had them.
    AdoptCardFields(profile, card);
    EXPECT_EQ(profile.sector.CardId(), kCardId);
    EXPECT_EQ(profile.camera.brightness, 7);
    EXPECT_EQ(profile.lean.angle, 45);
    EXPECT_EQ(profile.parkingFrameRate, 10);
    EXPECT_EQ(profile.videoQualityFront, 0);  // the profile's
}

}  // namespace
}  // namespace vembra::recorder
