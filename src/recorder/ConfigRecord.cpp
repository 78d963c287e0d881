/*
 * Keeps a recorder card's configuration as one in-memory record and moves it between the record,
 * the card's 512-byte configuration sector, the setting files of its "car_set" folder and the
 * player's per-profile settings. LoadAll resets the record to defaults, then overlays the folder's
 * files, and then overlays the sector or the "vembrasetting.vbq" copy of its settings block. Each
 * field's `origin` entry says where its value came from. RecordFields is the shared index of
 * fields: SetField, SaveProfile, LoadProfile and AdoptCardFields all walk it by key or by
 * position. SaveAll and SavePages write the files first and, in SaveAll, the sector last; a Notes
 * object gathers what was written and what failed.
 */
#include "recorder/ConfigRecord.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/SettingsStore.h"
#include "recorder/ConfigDevice.h"
#include "recorder/ConfigLists.h"
#include "recorder/GsensorTable.h"
#include "recorder/TimeZoneTable.h"

namespace vembra::recorder {
namespace {

// The position of a symbol in this string plus 128 is the byte that stands for it as a plate's
// first character. For example, 'B' is at position 11, so it is stored as byte 139.
constexpr std::string_view kPlateSymbols = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// "vembrasetting.vbq": bytes +8..+103 of the sector behind its own magic.
constexpr std::size_t kVbqSize = 104;

// Origin label for a value read from a file in the card's car_set folder, e.g. "sensor.gse" gives
// "file car_set/sensor.gse".
std::string FileOrigin(std::string_view name) {
    return "file car_set/" + std::string(name);
}

// Gives every listed key the same origin label, adding the entry if the key has none yet.
void SetOrigin(CConfigRecord& r, std::initializer_list<std::string_view> keys, const std::string& origin) {
    for (auto k : keys) r.origin[std::string(k)] = origin;
}

// True only when every character is an ASCII letter or digit. An empty string passes, so empty car
// info or an empty account raises no warning.
bool AllowedText(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Default G threshold for one car type and axis. It reads the stored minimum and maximum, and when
// no explicit default is stored it uses their midpoint by integer division. For example, a min of
// 10 and a max of 31 give 20.
int GDefault(const CSettingsStore& settings, int carType, std::string_view axis) {
    const int lo = settings.ReadInt(kSectionConfig, CarTypeKey(carType, std::string(axis) + "_min"),
                                    cfg::kCarTypeAxisMinDefault);
    const int hi = settings.ReadInt(kSectionConfig, CarTypeKey(carType, std::string(axis) + "_max"),
                                    cfg::kCarTypeAxisMaxDefault);
    return settings.ReadInt(kSectionConfig, CarTypeKey(carType, std::string(axis) + "_default"),
                            (lo + hi) / 2);
}

// Takes the record's fields from its sector. blockOrigin names where the settings block
// (+8..+103) came from; videoToo: the block's video fields replace those of "video.vcf".
// restOrigin names the source of the fields after the block.
void SectorToRecord(CConfigRecord& r, const CSettingsStore& settings, const CTimeZoneTable& zones,
                    const std::string& blockOrigin, bool videoToo, const std::string& restOrigin) {
    // Reads from the record's own sector, so the caller must have placed the sector (and any vbq
    // or default block) into r.sector first.
    const CConfigSector& s = r.sector;
    // Without videoToo the values taken from "video.vcf" by LoadFiles stay in place.
    if (videoToo) {
        r.videoFormat = s.Int(sec::kVideoFormat);
        r.videoFrameRateFront = s.Int(sec::kFrontFrameRate);
        r.videoQualityFront = s.Int(sec::kVideoQuality);
        SetOrigin(r, {"VideoFormat", "VideoFrameRateFront", "VideoQualityFront"}, blockOrigin);
    }
    // Parking frame rate and power mode always come from the block, whatever videoToo says.
    r.parkingFrameRate = s.Int(sec::kParkingFrameRate);
    r.powerMode = s.Int(sec::kParkingMode);
    SetOrigin(r, {"ParkingFrameRate", "PowerMode"}, blockOrigin);
    r.unitSpeed = s.Int(sec::kUnitSpeed);
    // Each of the four playback-password bytes becomes one int field, copied as is.
    for (std::size_t i = 0; i < 4; ++i) r.pbPwd[i] = s.Bytes()[sec::kPlaybackPassword + i];
    SetOrigin(r, {"UnitSpeed", "PbPwd0", "PbPwd1", "PbPwd2", "PbPwd3"}, restOrigin);
    // The row is first looked up by zone code. A zone offset, when the sector has one and the
    // player's extended zone setting is not -1, takes precedence and switches the origin to
    // restOrigin.
    int row = zones.RowOfZoneCode(s.Int(sec::kZoneCode));
    std::string zoneOrigin = blockOrigin;
    if (s.HasZoneOffset() && settings.Read(cfg::kTimeZoneEx) != -1) {
        row = zones.RowOfOffset(s.Int(sec::kZoneOffset));
        zoneOrigin = restOrigin;
    }
    // A lookup that found no row (negative) falls back to row 0.
    r.timeZone = row < 0 ? 0 : row;
    r.origin["TimeZone"] = zoneOrigin;
}

}  // namespace

// Makes sure the car_set folder exists as a real directory. It refuses when the path is a symbolic
// link, whether before creating it or after.
bool PrepareCarSet(const CardPaths& card) {
    std::error_code ec;
    const fs::path dir = card.CarSet();
    // A link would carry the writes out of the card's folder.
    if (fs::is_symlink(dir, ec)) return false;
    // Errors go into ec and are ignored here; the directory test that follows decides the result.
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec) && !fs::is_symlink(dir, ec);
}

// Puts the record back to defaults for the given card id while keeping the chosen profile number.
// The sector, video, lean-angle and 3G defaults come from the player settings. Every field listed
// by RecordFields is marked "default".
void CConfigRecord::Reset(const CSettingsStore& settings, const CTimeZoneTable& zones, std::uint32_t cardId) {
    // Saved across the wholesale reassignment below, which would otherwise reset it too.
    const int keepProfile = profile;
    *this = CConfigRecord{};
    profile = keepProfile;
    sector = CConfigSector::Defaults(cardId, zones);
    const VideoSettings v = VideoDefaults(settings);
    videoFormat = v.format;
    videoFrameRateFront = v.rates[0];
    videoFrameRateRear = v.rates[1];
    videoQualityFront = v.quality;
    lean = LeanAngleDefaults(settings);
    net3g = Net3gDefaults(settings);
    // Keys are taken from RecordFields, so a field missing from that list gets no origin entry.
    for (const FieldRef& f : RecordFields(*this)) origin[f.key] = "default";
}

// Builds the list of settable fields, with the key, a pointer to the int or string member, whether
// it belongs to a profile, and the page it is shown on. The pointers point into r and are only
// valid while r lives at the same address. AdoptCardFields pairs two such lists by position, so
// the order is the same on every call.
std::vector<FieldRef> RecordFields(CConfigRecord& r) {
    std::vector<FieldRef> f;
    // A number field has only an int pointer and a text field only a string pointer. By default a
    // field is on the "base" page and stored in profiles.
    auto num = [&](std::string key, int& v, std::string page = "base", bool profile = true) {
        f.push_back({std::move(key), &v, nullptr, profile, std::move(page)});
    };
    auto text = [&](std::string key, std::string& v, std::string page = "base", bool profile = true) {
        f.push_back({std::move(key), nullptr, &v, profile, std::move(page)});
    };
    num("VideoFormat", r.videoFormat);
    num("VideoQualityFront", r.videoQualityFront);
    num("VideoFrameRateFront", r.videoFrameRateFront);
    num("VideoFrameRateRear", r.videoFrameRateRear);
    num("TimeZone", r.timeZone);
    num("GsensorCarMode", r.gsensorCarMode);
    num("GsensorCarLevel", r.gsensorCarLevel);
    num("Gx", r.gx);
    num("Gy", r.gy);
    num("Gz", r.gz);
    num("GtimeX", r.gtimeX);
    num("GtimeY", r.gtimeY);
    num("GtimeZ", r.gtimeZ);
    num("SensorSensitivity", r.sensorSensitivity);
    num("SensorSensitivityRear", r.sensorSensitivityRear);
    num("bEnableCarInfo", r.enableCarInfo);
    text("CarInfo", r.carInfo);
    num("bEnableCarNotes", r.enableCarNotes);
    text("CarNotes", r.carNotes);
    text("UserName0", r.userName[0]);
    text("Password0", r.password[0]);
    text("UserName1", r.userName[1]);
    text("Password1", r.password[1]);
    num("UnitSpeed", r.unitSpeed);
    num("DST", r.dst);
    num("PowerMode", r.powerMode);
    // Keys "PbPwd0".."PbPwd3", one per playback-password byte.
    for (int i = 0; i < 4; ++i) num("PbPwd" + std::to_string(i), r.pbPwd[static_cast<std::size_t>(i)]);
    num("NtscPal", r.ntscPal);
    num("Audio", r.audio);
    num("ChannelCount", r.channelCount);
    num("RecordSetting", r.recordSetting);
    num("RadioPulse", r.radioPulse);
    // Each beep prompt has two values, keyed "BeepVoice_<prompt>_<0|1>", all on the "beep" page.
    for (int p = 0; p < kBeepPrompts; ++p)
        for (int k = 0; k < 2; ++k)
            num("BeepVoice_" + std::to_string(p) + "_" + std::to_string(k),
                r.beep.prompts[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)], "beep");
    for (int i = 0; i < kBeepValues; ++i)
        num("BeepVoice_value_" + std::to_string(i), r.beep.values[static_cast<std::size_t>(i)], "beep");
    num("isConnect", r.mobileye.isConnect, "mobileye");
    num("LDW_Times", r.mobileye.ldwTimes, "mobileye");
    num("LDW_Second", r.mobileye.ldwSecond, "mobileye");
    num("HW1_Times", r.mobileye.hw1Times, "mobileye");
    num("HW1_Second", r.mobileye.hw1Second, "mobileye");
    text("wifi_ServerIP", r.wifi.server, "wifi");
    text("wifi_SSID", r.wifi.ssid, "wifi");
    text("wifi_Password", r.wifi.password, "wifi");
    text("wifi_AuthMode", r.wifi.authMode, "wifi");
    text("wifi_Encrypt", r.wifi.encrypt, "wifi");
    text("wifi_SaticIP", r.wifi.ip, "wifi");
    text("wifi_SubnetMask", r.wifi.subnetMask, "wifi");
    text("wifi_GateWay", r.wifi.gateway, "wifi");
    text("wifi_DNS", r.wifi.dns, "wifi");
    num("wifi_UseStaticIP", r.wifi.useStaticIp, "wifi");
    text("3G_username", r.net3g.userName, "3g");
    text("3G_password", r.net3g.password, "3g");
    text("3G_svraddr", r.net3g.serverAddress, "3g");
    num("3G_svrport", r.net3g.serverPort, "3g");
    text("3G_apnaddr", r.net3g.apn, "3g");
    text("3G_dialnum", r.net3g.dialUpNumber, "3g");
    num("3G_bEnable3G", r.net3g.enable, "3g");
    text("3G_systemPW", r.net3g.devicePassword, "3g");
    text("3G_oldSystemPW", r.oldSystemPW, "3g");
    text("3G_newSystemPW", r.newSystemPW, "3g");
    text("3G_rnewSystemPW", r.rnewSystemPW, "3g");
    // Card-only settings: no profile key, written with the card.
    num("ParkingFrameRate", r.parkingFrameRate, "base", false);
    // These fields and those below are not stored in profiles; LoadProfile leaves them at their
    // Reset values and AdoptCardFields fills them from a card record.
    num("RearCam", r.rearCam, "base", false);
    num("LcdDayStart", r.lcd.dayStart, "base", false);
    num("LcdDayLevel", r.lcd.dayLevel, "base", false);
    num("LcdNightStart", r.lcd.nightStart, "base", false);
    num("LcdNightLevel", r.lcd.nightLevel, "base", false);
    num("LcdAutoMode", r.lcdAuto.mode, "base", false);
    num("LcdAutoSeconds", r.lcdAuto.seconds, "base", false);
    num("LcdAutoDistance", r.lcdAuto.distanceKm, "base", false);
    num("eventCorner", r.eventCorner, "base", false);
    num("LeanAlarm", r.lean.on, "corner", false);
    num("LeanAngle", r.lean.angle, "corner", false);
    num("LeanTime", r.lean.time, "corner", false);
    num("Brightness", r.camera.brightness, "camera", false);
    num("Contrast", r.camera.contrast, "camera", false);
    num("Saturation", r.camera.saturation, "camera", false);
    num("Sharpness", r.camera.sharpness, "camera", false);
    // Page "none" puts it on no page; SetField also refuses it by key.
    text("DeviceId", r.deviceId, "none", false);
    return f;
}

namespace {

// Inclusive bounds SetField enforces for one number key.
struct Range {
    std::string_view key;
    int lo;
    int hi;
};
// Only keys listed here are range-checked; any other number field takes any whole number that
// parses.
constexpr Range kRanges[] = {
    {"VideoFormat", 0, 1},
    {"VideoQualityFront", 0, 2},
    {"TimeZone", 0, kTimeZoneRows - 1},
    {"GsensorCarMode", 0, 3},
    {"GsensorCarLevel", 0, 5},
    {"SensorSensitivity", 0, 4},
    {"SensorSensitivityRear", 0, 4},
    {"bEnableCarInfo", 0, 1},
    {"bEnableCarNotes", 0, 1},
    {"UnitSpeed", 0, 2},
    {"DST", 0, 1},
    {"PowerMode", 0, kParkingNeverOff},
    {"NtscPal", 0, 1},
    {"Audio", 0, 1},
    {"ChannelCount", 1, 2},
    {"3G_svrport", 1, 65535},
    {"wifi_UseStaticIP", 0, 1},
    {"isConnect", 0, 1},
    {"HW1_Times", 1, 9},
    {"HW1_Second", 0, 10},
    {"LcdDayLevel", 0, 8},
    {"LcdNightLevel", 0, 8},
    {"LcdAutoMode", 0, 2},
    {"Brightness", -20, 20},
    {"Contrast", -20, 20},
    {"Saturation", -20, 20},
    {"Sharpness", -20, 20},
    {"LeanAlarm", 0, 1},
};

// Largest byte length SetField accepts for each listed text key; unlisted text keys have no length
// limit here.
constexpr std::pair<std::string_view, std::size_t> kTextLimits[] = {
    {"CarInfo", kCarInfoBytes}, {"CarNotes", kCarNotesBytes},
    {"UserName0", 15},          {"UserName1", 15},
    {"Password0", 15},          {"Password1", 15},
    {"3G_username", 30},        {"3G_password", 16},
    {"3G_svraddr", 64},         {"3G_apnaddr", 64},
    {"3G_dialnum", 16},         {"3G_systemPW", 20},
    {"3G_oldSystemPW", 20},     {"3G_newSystemPW", 20},
    {"3G_rnewSystemPW", 20},
};

}  // namespace

// Sets one field from text by its key, matched with IniNamesEqual against RecordFields. It is used
// as a single-setting entry point. On refusal it leaves the record unchanged, fills *error when
// error is non-null and returns false. On success it marks the field's origin "set". For example,
// key "ChannelCount" with value "3" is refused with "ChannelCount must lie in 1..2".
bool SetField(CConfigRecord& r, const std::string& key, const std::string& value, std::string* error) {
    for (FieldRef& f : RecordFields(r)) {
        // The first field whose key matches is the one set; the error texts use the field's own
        // key spelling, not the caller's.
        if (!IniNamesEqual(f.key, key)) continue;
        // The device id only ever comes from the card's MDVR_ID file.
        if (f.key == "DeviceId") {
            if (error) *error = "DeviceId is read from the card and cannot be set";
            return false;
        }
        if (f.text) {
            // Length is in bytes, so a multi-byte character counts more than once.
            for (const auto& [k, limit] : kTextLimits) {
                if (k == f.key && value.size() > limit) {
                    if (error) *error = f.key + " takes at most " + std::to_string(limit) + " bytes";
                    return false;
                }
            }
            // Only these exact, case-sensitive values are accepted for the two WiFi modes.
            if (f.key == "wifi_AuthMode" && value != "OPEN" && value != "WPAPSK" && value != "WPA2PSK") {
                if (error) *error = "wifi_AuthMode is one of OPEN, WPAPSK, WPA2PSK";
                return false;
            }
            if (f.key == "wifi_Encrypt" && value != "TKIP" && value != "AES") {
                if (error) *error = "wifi_Encrypt is one of TKIP, AES";
                return false;
            }
            // A line break would split the value when it is written to a line-based settings file.
            if (value.find_first_of("\r\n") != std::string::npos) {
                if (error) *error = f.key + " cannot hold a line break";
                return false;
            }
            *f.text = value;
        } else {
            const auto n = ParseSettingsInt(value);
            // Besides parsing, the text may hold only spaces, signs and digits, so a value such as
            // "12abc" or "0x10" is refused even if the parser would take a prefix.
            if (!n || value.find_first_not_of(" -+0123456789") != std::string::npos) {
                if (error) *error = f.key + ": '" + value + "' is not a whole number";
                return false;
            }
            // A parsed value outside a listed range is refused; a value for an unlisted key is
            // stored as is.
            for (const Range& range : kRanges) {
                if (range.key == f.key && (*n < range.lo || *n > range.hi)) {
                    if (error)
                        *error = f.key + " must lie in " + std::to_string(range.lo) + ".." +
                                 std::to_string(range.hi);
                    return false;
                }
            }
            *f.number = *n;
        }
        r.origin[f.key] = "set";
        return true;
    }
    if (error) *error = "unknown setting '" + key + "'";
    return false;
}

// Returns one warning for car info and notes and one for the accounts when any of them holds a
// character other than an ASCII letter or digit. The record is not changed, and an empty vector
// means nothing to warn about.
std::vector<std::string> TextWarnings(const CConfigRecord& r) {
    std::vector<std::string> w;
    if (!AllowedText(r.carInfo) || !AllowedText(r.carNotes))
        w.emplace_back("Please enter Half-size characters for setting Car Info and Car Note.");
    if (!AllowedText(r.userName[0]) || !AllowedText(r.userName[1]) || !AllowedText(r.password[0]) ||
        !AllowedText(r.password[1]))
        w.emplace_back("Please enter Half-size characters for setting user name and password.");
    return w;
}

// Makes the stored form of a car plate. With a list index (0 or more), the first byte is index +
// 128 followed by at most kPlateBytes - 1 characters of text; e.g. index 3 with "AB12" gives byte
// 131 then "AB12". Without one, the text is cut to kPlateBytes and a first character found in
// kPlateSymbols is replaced by its position + 128.
std::string EncodePlate(const std::string& text, int plateListIndex) {
    if (plateListIndex >= 0)
        return std::string(1, static_cast<char>(plateListIndex + 128)) + text.substr(0, sec::kPlateBytes - 1);
    // A first character not in kPlateSymbols (such as a lowercase letter) is stored unchanged.
    std::string plate = text.substr(0, sec::kPlateBytes);
    if (!plate.empty()) {
        const auto pos = kPlateSymbols.find(plate[0]);
        if (pos != std::string_view::npos) plate[0] = static_cast<char>(pos + 128);
    }
    return plate;
}

// Reverses the first-byte mapping of EncodePlate. For example, byte 139 gives position 11, which
// is 'B'. A first byte with the high bit set whose position is beyond kPlateSymbols is left as it
// is, and so is the rest of the string.
std::string DecodePlate(const std::string& stored) {
    std::string plate = stored;
    if (!plate.empty() && (static_cast<unsigned char>(plate[0]) & 0x80)) {
        const std::size_t pos = static_cast<unsigned char>(plate[0]) - 128u;
        if (pos < kPlateSymbols.size()) plate[0] = kPlateSymbols[pos];
    }
    return plate;
}

// Copies the record's sector-backed fields into r.sector and stamps both magic values before
// sealing. Sector bytes with no record field are kept as they were loaded.
void RecordToSector(CConfigRecord& r, const CTimeZoneTable& zones) {
    CConfigSector& s = r.sector;
    s.SetInt(sec::kVideoFormat, r.videoFormat);
    s.SetInt(sec::kFrontFrameRate, r.videoFrameRateFront);
    s.SetInt(sec::kVideoQuality, r.videoQualityFront);
    s.SetInt(sec::kParkingFrameRate, r.parkingFrameRate);
    s.SetInt(sec::kParkingMode, r.powerMode);
    // SetTimeZone takes the table row, so the zone code and offset stored are those of that row.
    s.SetTimeZone(zones, r.timeZone);
    // With car info switched off the plate area is cleared rather than keeping an old plate.
    s.SetText(sec::kPlate, sec::kPlateBytes,
              r.enableCarInfo ? EncodePlate(r.carInfo, r.plateListIndex) : std::string());
    s.SetText(sec::kUser1, sec::kAccountBytes, r.userName[0]);
    s.SetText(sec::kUser2, sec::kAccountBytes, r.userName[1]);
    s.SetText(sec::kPassword1, sec::kAccountBytes, r.password[0]);
    s.SetText(sec::kPassword2, sec::kAccountBytes, r.password[1]);
    s.SetInt(sec::kUnitSpeed, r.unitSpeed);
    // Each playback-password int is stored as one byte, so only its low 8 bits survive.
    for (std::size_t i = 0; i < 4; ++i)
        s.Bytes()[sec::kPlaybackPassword + i] = static_cast<std::uint8_t>(r.pbPwd[i]);
    s.SetU32(sec::kMagic, kConfigSectorMagic);
    s.SetU32(sec::kBlockMagic, kSettingsBlockMagic);
    // Sealing comes after every field and both magic values are set, so it covers the final
    // contents.
    s.Seal();
}

namespace {

// Every setting file of the card's "car_set" folder, in the recorder's order.
void LoadFiles(CConfigRecord& r, const CardPaths& card, const CSettingsStore& settings) {
    // Each file is optional. A missing or unreadable file leaves the field at its Reset default or
    // at whatever the reader returns as a fallback.
    const fs::path dir = card.CarSet();
    // An empty id means no usable MDVR_ID file, and the origin stays "default".
    r.deviceId = ReadDeviceId(dir / "MDVR_ID");
    if (!r.deviceId.empty()) r.origin["DeviceId"] = FileOrigin("MDVR_ID");
    if (const auto corner = ReadEventCorner(dir / "eventCorner.cfg")) {
        r.eventCorner = *corner;
        r.origin["eventCorner"] = FileOrigin("eventCorner.cfg");
    }
    if (fs::exists(dir / "CameraSetting.cfg")) {
        r.camera = ReadCameraSetting(dir / "CameraSetting.cfg", r.camera);
        SetOrigin(r, {"Brightness", "Contrast", "Saturation", "Sharpness"}, FileOrigin("CameraSetting.cfg"));
    }
    // The reader is given the player's default mode and level to return when the file is absent;
    // fromFile tells which case applied.
    const ModeLevel ml = ReadSensor2Gse(dir / "sensor2.gse", settings.Read(dflt::kGsensorCarDfValue),
                                        settings.Read(dflt::kGsensorCarLevelDfValue));
    r.gsensorCarMode = ml.mode;
    r.gsensorCarLevel = ml.level;
    SetOrigin(r, {"GsensorCarMode", "GsensorCarLevel"}, ml.fromFile ? FileOrigin("sensor2.gse") : "default");
    // ReadFramed returns nothing unless the file has the expected size and magic, so a damaged
    // sensor.gse counts as missing.
    if (const auto gse = ReadFramed(dir / "sensor.gse", kSensorGseSize, kSensorGseMagic)) {
        const GThresholds t = DecodeSensorGse(*gse).thresholds;
        r.gx = t.x;
        r.gy = t.y;
        r.gz = t.z;
        SetOrigin(r, {"Gx", "Gy", "Gz"}, FileOrigin("sensor.gse"));
    } else {
        // The car type is the mode plus one, so mode 0 reads the car type 1 keys.
        r.gx = GDefault(settings, r.gsensorCarMode + 1, "_X");
        r.gy = GDefault(settings, r.gsensorCarMode + 1, "_Y");
        r.gz = GDefault(settings, r.gsensorCarMode + 1, "_Z");
        SetOrigin(r, {"Gx", "Gy", "Gz"}, "player settings");
    }
    bool found = false;
    // found is reused for the rear camera below and must be read before that second call.
    r.sensorSensitivity = ReadCameraCfg(dir / "camera1.cfg", CameraTable(settings, 1), &found);
    r.origin["SensorSensitivity"] = found ? FileOrigin("camera1.cfg") : "default";
    r.sensorSensitivityRear = ReadCameraCfg(dir / "camera2.cfg", CameraTable(settings, 2), &found);
    r.origin["SensorSensitivityRear"] = found ? FileOrigin("camera2.cfg") : "default";
    const auto video = ReadVideo(dir / "video.vcf");
    // A missing or unreadable video.vcf falls back to the player's video defaults; LoadAll may
    // later replace these from the sector block.
    const VideoSettings v = video.value_or(VideoDefaults(settings));
    r.videoFormat = v.format;
    r.videoFrameRateFront = v.rates[0];
    r.videoFrameRateRear = v.rates[1];
    r.videoQualityFront = v.quality;
    SetOrigin(r, {"VideoFormat", "VideoFrameRateFront", "VideoFrameRateRear", "VideoQualityFront"},
              video ? FileOrigin("video.vcf") : "default");
    // The origin is judged by the file's existence, so a rearcam.rcf that exists but cannot be
    // read is labelled as the file while the value stays 0.
    r.rearCam = static_cast<int>(ReadRearCam(dir / "rearcam.rcf").value_or(0));
    r.origin["RearCam"] = fs::exists(dir / "rearcam.rcf") ? FileOrigin("rearcam.rcf") : "default";
    if (const auto car = ReadCarData(dir / "cardata.cdf")) {
        r.enableCarInfo = car->infoShown;
        r.carInfo = car->info;
        r.enableCarNotes = car->notesShown;
        r.carNotes = car->notes;
        SetOrigin(r, {"bEnableCarInfo", "CarInfo", "bEnableCarNotes", "CarNotes"}, FileOrigin("cardata.cdf"));
    }
    if (const auto lcd = ReadSetLcd(dir / "setlcd.vcf")) {
        r.lcd = *lcd;
        SetOrigin(r, {"LcdDayStart", "LcdDayLevel", "LcdNightStart", "LcdNightLevel"},
                  FileOrigin("setlcd.vcf"));
    }
    if (const auto lcdAuto = ReadLcdAuto(dir / "lcd_auto_onoff.vcf")) {
        r.lcdAuto = *lcdAuto;
        SetOrigin(r, {"LcdAutoMode", "LcdAutoSeconds", "LcdAutoDistance"}, FileOrigin("lcd_auto_onoff.vcf"));
    }
    // Same existence test as rearcam: the origin names the file whenever it exists.
    r.channelCount = ReadChannelCount(dir / "ChannelCount.cfg");
    r.origin["ChannelCount"] =
        fs::exists(dir / "ChannelCount.cfg") ? FileOrigin("ChannelCount.cfg") : "default";
    const auto audio = ReadRecAudio(dir / "recaudio.acf");
    // Without a readable recaudio.acf, sound recording counts as on.
    r.audio = audio.value_or(true) ? 1 : 0;
    r.origin["Audio"] = audio ? FileOrigin("recaudio.acf") : "default";
    // These accounts are overwritten by LoadAll from a valid sector.
    if (const auto acc = ReadLockFile(dir / "lockfile.cfg")) {
        r.userName = acc->user;
        r.password = acc->password;
        SetOrigin(r, {"UserName0", "UserName1", "Password0", "Password1"}, FileOrigin("lockfile.cfg"));
    }
    if (const auto dst = ReadUserDst(dir / "User_DST.dst")) {
        r.dst = *dst != 0;
        r.origin["DST"] = FileOrigin("User_DST.dst");
    }
    if (const auto norm = ReadVideoNorm(dir / "videonorm.vfg")) {
        r.ntscPal = *norm;
        r.origin["NtscPal"] = FileOrigin("videonorm.vfg");
    }
    if (const auto beep = ReadBeepVoice(dir / "BeepVoice.cfg")) {
        r.beep = *beep;
        // The beep fields are found by page, so every beep key listed in RecordFields gets the
        // file's origin.
        for (const FieldRef& f : RecordFields(r))
            if (f.page == "beep") r.origin[f.key] = FileOrigin("BeepVoice.cfg");
    }
    // The pages' own files, so that one load shows the whole card.
    if (const auto m = ReadMobileye(dir / "Mobileye.cfg")) {
        r.mobileye = *m;
        SetOrigin(r, {"isConnect", "LDW_Times", "LDW_Second", "HW1_Times", "HW1_Second"},
                  FileOrigin("Mobileye.cfg"));
    }
    if (const auto lean = ReadLeanAngle(dir / "LeanAngle.cfg")) {
        r.lean = *lean;
        SetOrigin(r, {"LeanAlarm", "LeanAngle", "LeanTime"}, FileOrigin("LeanAngle.cfg"));
    }
    // ReadWifi takes the folder rather than a file path; all "wifi" page keys are marked together.
    if (fs::exists(dir / kWifiFileName)) {
        r.wifi = ReadWifi(dir);
        for (const FieldRef& f : RecordFields(r))
            if (f.page == "wifi") r.origin[f.key] = FileOrigin(kWifiFileName);
    }
    // The 3G settings are looked up from the card root. The record's current 3G values are passed
    // in, and they are used only when net.loaded is true.
    const Net3gRead net = ReadNet3g(card.root, r.net3g);
    if (net.loaded) {
        r.net3g = net.values;
        for (const char* k : {"3G_username", "3G_password", "3G_svraddr", "3G_svrport", "3G_apnaddr",
                              "3G_dialnum", "3G_bEnable3G", "3G_systemPW"})
            r.origin[k] = "file net3g.ncf";
    }
}

}  // namespace

// Fills the record from the card. Without a device, only the folder's files and the player's time
// zone are used, and the sector fields keep their defaults. With a device, the sector is read
// before Reset so its header card id seeds the defaults, and the files are read before the sector
// so the sector's values win where both hold a field.
void LoadAll(CConfigRecord& r, IConfigDevice* device, const CardPaths& card, const CSettingsStore& settings,
             const CTimeZoneTable& zones) {
    const fs::path dir = card.CarSet();
    // Without a device, the defaults are built for the fallback card id.
    std::uint32_t cardId = kFallbackCardId;
    SectorReadResult sector;
    if (device) {
        sector = ReadConfigSector(*device, zones);
        cardId = sector.headerCardId;
    }
    // Reset wipes everything except the profile number, so it must come before any loading.
    r.Reset(settings, zones, cardId);

    // An empty root means no mounted volume, and then no file is read.
    if (!card.root.empty()) LoadFiles(r, card, settings);

    // The settings block of "vembrasetting.vbq" takes the place of the sector's when valid.
    std::optional<Bytes> vbq;
    // The file is only accepted at its full size and with the settings-block magic.
    if (!card.root.empty()) vbq = ReadFramed(dir / "vembrasetting.vbq", kVbqSize, kSettingsBlockMagic);
    // Without a device, the read vbq is not used.
    if (!device) {
        const int row = settings.Read(cfg::kTimeZone);
        r.timeZone = zones.ValidRow(row) ? row : 0;
        r.origin["TimeZone"] = "player settings";
        return;
    }
    // The sector is taken as read even when it is invalid, so a later save starts from those
    // bytes.
    r.sector = sector.sector;
    // Fields after the settings block are labelled with the sector only when the sector is valid.
    const std::string restOrigin = sector.valid ? "sector" : "default (sector invalid)";
    std::string blockOrigin = sector.valid ? "sector" : restOrigin;
    if (vbq) {
        // Bytes 4..99 of the file become sector bytes 8..103, i.e. the whole settings block.
        std::memcpy(r.sector.Bytes().data() + 8, vbq->data() + 4, 96);
        // The recorder pads the plate with blanks in this file; the plate ends at the first one.
        std::string plate = r.sector.Text(sec::kPlate, sec::kPlateBytes);
        // For example, a stored plate of "AB12   " becomes "AB12". A plate with no blank is kept
        // whole, since find returns npos.
        plate = plate.substr(0, plate.find(' '));
        r.sector.SetText(sec::kPlate, sec::kPlateBytes, plate);
        blockOrigin = FileOrigin("vembrasetting.vbq");
    } else if (sector.blockCleared && sector.valid) {
        // A damaged settings block reads as zeros (frame rate 0 and all); the record takes the
        // block's defaults instead so that a later save never writes those zeros back.
        const CConfigSector defaults = CConfigSector::Defaults(sector.headerCardId, zones);
        // Copies bytes 4..107 of a freshly built default sector over the read one, replacing the
        // block and the bytes just before it.
        std::memcpy(r.sector.Bytes().data() + 4, defaults.Bytes().data() + 4, 104);
        blockOrigin = "default (settings block damaged)";
    }
    // Video fields from the block replace those of video.vcf only when the block really came from
    // the card, either as the vbq file or as an undamaged block of a valid sector; defaults never
    // do.
    const bool blockFromCard = vbq.has_value() || (sector.valid && !sector.blockCleared);
    SectorToRecord(r, settings, zones, blockOrigin, blockFromCard, restOrigin);
    // Accounts are read back from the sector only when it is valid; otherwise those of
    // lockfile.cfg or the defaults remain.
    if (sector.valid) {
        r.userName = {r.sector.Text(sec::kUser1, sec::kAccountBytes),
                      r.sector.Text(sec::kUser2, sec::kAccountBytes)};
        r.password = {r.sector.Text(sec::kPassword1, sec::kAccountBytes),
                      r.sector.Text(sec::kPassword2, sec::kAccountBytes)};
        SetOrigin(r, {"UserName0", "UserName1", "Password0", "Password1"}, "sector");
    }
}

// Lists the optional pages the player settings switch on, in this fixed order. "base" is not among
// them.
std::vector<std::string> EnabledPages(const CSettingsStore& settings) {
    std::vector<std::string> pages;
    if (settings.Read(cfg::kBeepVoiceConfiguration)) pages.emplace_back("beep");
    if (settings.Read(cfg::kMobileyeConfiguration)) pages.emplace_back("mobileye");
    if (settings.Read(cfg::kCornerConfiguration)) pages.emplace_back("corner");
    if (settings.Read(cfg::kCameraConfiguration)) pages.emplace_back("camera");
    if (settings.Read(cfg::k3GConfiguration)) pages.emplace_back("3g");
    if (settings.Read(cfg::kWiFiConfiguration)) pages.emplace_back("wifi");
    return pages;
}

namespace {

// Failure reasons used by the save functions when they stop before writing anything.
constexpr std::string_view kNoCardHeader = "no recorder card header on this disk: nothing is written to it";
constexpr std::string_view kNoVolume = "the card's FAT32 volume is not mounted";

// Writes down what a save did. errno is cleared before each write so that the reason of a
// failure is the one of that write.
struct Notes {
    // Either pointer may be null; a null one simply receives nothing.
    std::vector<std::string>* failures;
    SaveReport* report;
    // errno is cleared on construction so the first write's failure reason is not left over from
    // earlier calls.
    Notes(std::vector<std::string>* f, SaveReport* r) : failures(f), report(r) { errno = 0; }
    // Records one file result. A success adds the name once to report->written; a failure adds it
    // to failures and to report->failed with errno's text or a generic reason.
    void operator()(bool ok, std::string_view name) {
        if (ok) {
            // A file written twice (car data) is named once.
            if (report &&
                std::find(report->written.begin(), report->written.end(), name) == report->written.end())
                report->written.emplace_back(name);
        } else {
            // The reason is only as good as errno. A writer that fails without setting it gets
            // "could not be written".
            Fail(name, errno ? std::strerror(errno) : "could not be written");
        }
        // Cleared after every result so the next failure is not given this one's reason.
        errno = 0;
    }
    // A file and its twin ("video.vcf", "video.vcf2") written by one call.
    void Twin(bool ok, std::string_view name) {
        // A written twin pair is recorded as two names, e.g. "video.vcf" and "video.vcf2". A
        // failure is recorded under the first name only.
        if (ok && report) {
            report->written.emplace_back(name);
            report->written.push_back(std::string(name) + "2");
        } else {
            (*this)(ok, name);
        }
    }
    // Records a failure with an explicit reason, without consulting errno.
    void Fail(std::string_view name, std::string_view reason) {
        if (failures) failures->emplace_back(name);
        if (report) report->failed.emplace_back(std::string(name), std::string(reason));
    }
};

}  // namespace

// Writes the whole record to the card: every car_set setting file, copies of the sector in
// ConfigTable.cfg and vembrasetting.vbq, the time zone in the player settings, and the
// configuration sector last. It stops early, returning false, without a card header, without a
// mounted volume, when the folder cannot be prepared, or when gsensorlv.cfg cannot be written.
// Other file failures are only noted, and the result is that of the sector write. The record is
// updated in place: its sector is rebuilt and its G thresholds are recomputed.
bool SaveAll(CConfigRecord& r, IConfigDevice& device, const CardPaths& card, CSettingsStore& settings,
             const CTimeZoneTable& zones, std::vector<std::string>* failures, SaveReport* report) {
    const fs::path dir = card.CarSet();
    Notes notes{failures, report};
    auto note = [&](bool ok, std::string_view name) { notes(ok, name); };
    auto twin = [&](bool ok, std::string_view name) { notes.Twin(ok, name); };
    // Only a disk that carries a recorder's card header gets a configuration sector: 512 bytes
    // at 192 MiB of any other disk would land in the middle of someone's data.
    if (!device.HeaderCardId()) {
        notes.Fail("card header", kNoCardHeader);
        return false;
    }
    // The folder, and the time zone the player keeps too.
    std::error_code ec;
    // A missing volume is reported with its own reason rather than an errno text.
    if (card.root.empty()) {
        notes.Fail(kCarSetFolder, kNoVolume);
        return false;
    }
    // A refused folder (including one that is a symbolic link) ends the save before any file is
    // written.
    if (!PrepareCarSet(card)) {
        note(false, kCarSetFolder);
        return false;
    }
    // The sector is built here so that the time zone offset written to the settings below and the
    // copies written later all match the sector finally written.
    RecordToSector(r, zones);
    settings.Write(cfg::kTimeZone, r.timeZone);
    if (r.sector.HasZoneOffset()) settings.Write(cfg::kTimeZoneEx, r.sector.Int(sec::kZoneOffset));
    // Camera settings, G-sensor level and corner events.
    note(WriteCameraSetting(dir / "CameraSetting.cfg", r.camera), "CameraSetting.cfg");
    // Unlike the other files, a failure here aborts the save, before any sensor, camera or video
    // file and before the sector.
    if (!WriteFileBytes(dir / "gsensorlv.cfg", EncodeGsensorLv(r.gsensorCarLevel, r.gsensorCarMode))) {
        note(false, "gsensorlv.cfg");
        return false;
    }
    note(true, "gsensorlv.cfg");
    note(WriteEventCorner(dir / "eventCorner.cfg", r.eventCorner), "eventCorner.cfg");
    // G-sensor thresholds: level 0 keeps the level-3 thresholds with the sensor switched off.
    if (r.gsensorCarLevel >= 0 && r.gsensorCarLevel <= kGsensorLevels) {
        // The thresholds come from the player's parameter table for the current mode and level,
        // not from the record's Gx/Gy/Gz values.
        const GThresholds t =
            Thresholds(settings.Read(dflt::kGsensorParameterArrayDfSet), r.gsensorCarMode, r.gsensorCarLevel);
        // The record holds the thresholds the card now carries.
        r.gx = t.x;
        r.gy = t.y;
        r.gz = t.z;
        // The second argument switches the sensor on for any level other than 0.
        twin(WriteTwin(dir / "sensor.gse", EncodeSensorGse({t, r.gsensorCarLevel != 0})), "sensor.gse");
        twin(WriteTwin(dir / "sensor2.gse", EncodeSensor2Gse(r.gsensorCarLevel, r.gsensorCarMode)),
             "sensor2.gse");
    }
    // Camera sensitivity, front and rear.
    const auto front = CameraTable(settings, 1);
    const auto rear = CameraTable(settings, 2);
    // The sensitivity indexes a five-entry table, clamped to 0..4. For example, a stored 7 writes
    // entry 4.
    const std::string frontText =
        EncodeCameraCfg(front[static_cast<std::size_t>(std::clamp(r.sensorSensitivity, 0, 4))]);
    const std::string rearText =
        EncodeCameraCfg(rear[static_cast<std::size_t>(std::clamp(r.sensorSensitivityRear, 0, 4))]);
    // The same front text goes to all four front camera files, and the rear text to both rear
    // files.
    for (const char* name : {"camera1.cfg", "camera1.cfg2", "camera1A.cfg", "camera1A.cfg2"})
        note(WriteFileText(dir / name, frontText), name);
    for (const char* name : {"camera2.cfg", "camera2.cfg2"}) note(WriteFileText(dir / name, rearText), name);
    // Display, video, rear camera, car data, channels, sound and daylight-saving switch.
    twin(WriteTwin(dir / "setlcd.vcf", EncodeSetLcd(r.lcd)), "setlcd.vcf");
    twin(WriteTwin(dir / "lcd_auto_onoff.vcf", EncodeLcdAuto(r.lcdAuto)), "lcd_auto_onoff.vcf");
    VideoSettings v;
    v.format = r.videoFormat;
    // Four rates are written: the front rate, then the rear rate three times.
    v.rates = {r.videoFrameRateFront, r.videoFrameRateRear, r.videoFrameRateRear, r.videoFrameRateRear};
    v.quality = r.videoQualityFront;
    twin(WriteTwin(dir / "video.vcf", EncodeVideo(v)), "video.vcf");
    twin(WriteTwin(dir / "rearcam.rcf", EncodeRearCam(static_cast<std::uint32_t>(r.rearCam))), "rearcam.rcf");
    // With car info switched off, the file gets an empty plate text while the notes are kept.
    const CarData car{r.enableCarInfo != 0, r.enableCarNotes != 0,
                      r.enableCarInfo ? r.carInfo : std::string(), r.carNotes};
    note(WriteFileBytes(dir / "cardata.cdf", EncodeCarData(car)), "cardata.cdf");
    note(WriteFileText(dir / "ChannelCount.cfg", EncodeChannelCount(r.channelCount)), "ChannelCount.cfg");
    twin(WriteTwin(dir / "recaudio.acf", EncodeRecAudio(r.audio != 0)), "recaudio.acf");
    note(WriteFileBytes(dir / "User_DST.dst", EncodeUserDst(r.dst ? 1 : 0)), "User_DST.dst");
    // Daylight saving: the recorder switches by the computer's real transitions.
    if (r.dst) {
        // The transitions are those of this computer's local time zone, starting with the current
        // year.
        struct tm now {};
        const std::time_t t = std::time(nullptr);
        ::localtime_r(&t, &now);
        note(WriteFileBytes(dir / "local.dst",
                            EncodeLocalDst(SystemDstTransitions(now.tm_year + 1900, kLocalDstYears))),
             "local.dst");
    } else {
        // Without daylight saving the file is removed; a removal error is ignored.
        fs::remove(dir / "local.dst", ec);
    }
    // The recorder clock, when it is to follow this computer.
    if (r.setClock) {
        // clockDelta shifts the current time in seconds before it is broken down as local time.
        const std::time_t t = std::time(nullptr) + r.clockDelta;
        struct tm local {};
        ::localtime_r(&t, &local);
        twin(WriteTwin(dir / "cartime.cts", EncodeCarTime(local)), "cartime.cts");
    }
    // Copies of the sector, car data again, accounts.
    CConfigSector table = r.sector;
    // The copy is sealed again here, separately from the record's sector.
    table.Seal();
    note(WriteFileBytes(dir / "ConfigTable.cfg", table.Bytes().data(), kSectorBytes), "ConfigTable.cfg");
    // Written a second time; Notes lists it only once in the report.
    note(WriteFileBytes(dir / "cardata.cdf", EncodeCarData(car)), "cardata.cdf");
    Bytes vbq = NewFramed(kVbqSize, kSettingsBlockMagic);
    // Sector bytes 8..103, the settings block, go to bytes 4..99 of the file, the same layout
    // LoadAll reads back.
    std::memcpy(vbq.data() + 4, table.Bytes().data() + 8, 96);
    SealFramed(vbq);
    twin(WriteTwin(dir / "vembrasetting.vbq", vbq), "vembrasetting.vbq");
    const Accounts acc{r.userName, r.password};
    // With no accounts the lock file is removed rather than written empty.
    if (!acc.Empty()) {
        note(WriteFileBytes(dir / "lockfile.cfg", EncodeLockFile(acc)), "lockfile.cfg");
    } else {
        fs::remove(dir / "lockfile.cfg", ec);
    }
    // Last the sector: the recorder reads the files only when it is valid, so its result is
    // the result of the save.
    const bool ok = WriteConfigSector(device, r.sector);
    // Earlier file failures do not change this result; only the sector write decides it.
    note(ok, "configuration sector");
    return ok;
}

// Writes only the configuration sector and the player's time zone settings, with no car_set file.
// It needs the card header like SaveAll. The record's sector is rebuilt from its fields first.
bool SaveSectorOnly(CConfigRecord& r, IConfigDevice& device, CSettingsStore& settings,
                    const CTimeZoneTable& zones, SaveReport* report) {
    Notes notes{nullptr, report};
    if (!device.HeaderCardId()) {
        notes.Fail("card header", kNoCardHeader);
        return false;
    }
    RecordToSector(r, zones);
    settings.Write(cfg::kTimeZone, r.timeZone);
    if (r.sector.HasZoneOffset()) settings.Write(cfg::kTimeZoneEx, r.sector.Int(sec::kZoneOffset));
    const bool ok = WriteConfigSector(device, r.sector);
    notes(ok, "configuration sector");
    return ok;
}

// Returns the reasons a save of the given pages should not go ahead; an empty result means none.
// It only checks and does not change the record. Checks on the base fields run only when "base" is
// among the pages.
std::vector<std::string> SaveRefusals(const CConfigRecord& r, const std::vector<std::string>& pages) {
    auto has = [&](std::string_view page) {
        return std::find(pages.begin(), pages.end(), page) != pages.end();
    };
    std::vector<std::string> out;
    // The plate is limited only while car info is switched on.
    if (has("base")) {
        if (r.enableCarInfo && r.carInfo.size() > kCarPlateChars)
            out.push_back("The car plate takes at most " + std::to_string(kCarPlateChars) + " characters.");
        if (r.carNotes.size() > kCarNotesBytes)
            out.push_back("The car notes take at most " + std::to_string(kCarNotesBytes) + " characters.");
        // A length equal to kAccountBytes is already refused, so at most kAccountBytes - 1
        // characters pass.
        const auto tooLong = [](const std::string& s) { return s.size() >= kAccountBytes; };
        if (std::any_of(r.userName.begin(), r.userName.end(), tooLong) ||
            std::any_of(r.password.begin(), r.password.end(), tooLong))
            out.push_back("User names and passwords take at most " + std::to_string(kAccountBytes - 1) +
                          " characters.");
    }
    // The recorder cannot join a network with a shorter key: such a file is never written.
    if (has("wifi") && !WifiPasswordLongEnough(r.wifi)) out.emplace_back("Please Enter Min. 8 Digits.");
    // A mismatch between the new device password and its repetition is refused even when both are
    // empty strings or the old password is unchanged.
    if (has("3g")) {
        if (!Net3gPortValid(r.net3g.serverPort)) out.emplace_back("The server port number is wrong.");
        if (r.newSystemPW != r.rnewSystemPW) out.emplace_back("The passwords you entered do not match.");
    }
    return out;
}

// Gives a profile record the card's values for every field not kept in profiles, together with
// their origins, and the card's sector. Profile fields are left as they are.
void AdoptCardFields(CConfigRecord& profile, const CConfigRecord& card) {
    // A copy is made because RecordFields needs a non-const record.
    CConfigRecord from = card;
    const std::vector<FieldRef> to = RecordFields(profile);
    const std::vector<FieldRef> src = RecordFields(from);
    // Both lists come from RecordFields, so position i is the same key in each.
    for (std::size_t i = 0; i < to.size() && i < src.size(); ++i) {
        if (to[i].profile) continue;
        if (to[i].number) *to[i].number = *src[i].number;
        if (to[i].text) *to[i].text = *src[i].text;
        profile.origin[to[i].key] = from.origin[src[i].key];
    }
    // The whole sector follows the card, including bytes that have no record field.
    profile.sector = card.sector;
}

// Writes the files of the listed optional pages to the card, in the fixed order beep, mobileye,
// corner, camera, 3g, wifi. Pages not listed, and "base", are skipped. It stops at the first page
// with a failed write and returns false; pages before it stay written. A WiFi password that is too
// short only adds a warning, and the files are still written.
bool SavePages(const CConfigRecord& r, const CardPaths& card, const std::vector<std::string>& pages,
               std::vector<std::string>* warnings, SaveReport* report) {
    const fs::path dir = card.CarSet();
    Notes notes{nullptr, report};
    if (card.root.empty()) {
        notes.Fail(kCarSetFolder, kNoVolume);
        return false;
    }
    if (!PrepareCarSet(card)) {
        notes(false, kCarSetFolder);
        return false;
    }
    // The order is fixed here, not taken from the order of pages.
    for (const char* page : {"beep", "mobileye", "corner", "camera", "3g", "wifi"}) {
        if (std::find(pages.begin(), pages.end(), page) == pages.end()) continue;
        bool ok = true;
        const std::string p = page;
        // Notes each write and keeps ok false once any write of this page has failed.
        auto one = [&](bool written, std::string name) {
            notes(written, name);
            ok = ok && written;
        };
        if (p == "beep") one(WriteFileBytes(dir / "BeepVoice.cfg", EncodeBeepVoice(r.beep)), "BeepVoice.cfg");
        if (p == "mobileye")
            one(WriteFileBytes(dir / "Mobileye.cfg", EncodeMobileye(r.mobileye)), "Mobileye.cfg");
        if (p == "corner")
            one(WriteFileBytes(dir / "LeanAngle.cfg", EncodeLeanAngle(r.lean)), "LeanAngle.cfg");
        if (p == "camera") one(WriteCameraSetting(dir / "CameraSetting.cfg", r.camera), "CameraSetting.cfg");
        if (p == "3g") one(WriteNet3g(dir, r.net3g), std::string(kNet3gFileName));
        if (p == "wifi") {
            if (!WifiPasswordLongEnough(r.wifi)) {
                if (warnings) warnings->emplace_back("WiFi Password should Enter Min. 8 Digits.");
                if (report) report->warnings.emplace_back("WiFi Password should Enter Min. 8 Digits.");
            }
            one(WriteWifi(dir, r.wifi), std::string(kWifiFileName));
            // The copy in the card root only after the one the recorder reads first.
            if (ok) one(WriteWifi(card.root, r.wifi), std::string(kWifiFileName) + " (card root)");
        }
        // A failed page ends the save, so later pages are not written.
        if (!ok) return false;
    }
    return true;
}

// Resets the record for the card's header id and writes a default set of car_set files and a
// default sector. It returns false without a card header, when the folder cannot be prepared, or
// when the sector write fails. The results of the file writes do not affect the return value.
bool WriteDefaults(CConfigRecord& r, IConfigDevice& device, const CardPaths& card,
                   const CSettingsStore& settings, const CTimeZoneTable& zones) {
    const auto header = device.HeaderCardId();
    if (!header) return false;  // not a recorder card: see SaveAll
    r.Reset(settings, zones, *header);
    const fs::path dir = card.CarSet();
    if (!PrepareCarSet(card)) return false;
    // Both cameras use the table entry at kCameraDefaultIndex.
    const std::string front = EncodeCameraCfg(CameraTable(settings, 1)[kCameraDefaultIndex]);
    const std::string rear = EncodeCameraCfg(CameraTable(settings, 2)[kCameraDefaultIndex]);
    for (const char* name : {"camera1.cfg", "camera1.cfg2", "camera1A.cfg", "camera1A.cfg2"})
        WriteFileText(dir / name, front);
    for (const char* name : {"camera2.cfg", "camera2.cfg2"}) WriteFileText(dir / name, rear);
    WriteTwin(dir / "video.vcf", EncodeVideo(VideoDefaults(settings)));
    WriteTwin(dir / "rearcam.rcf", EncodeRearCam(0));
    WriteFileBytes(dir / "cardata.cdf", EncodeCarData({}));
    WriteTwin(dir / "recaudio.acf", EncodeRecAudio(false));
    WriteFileBytes(dir / "videonorm.vfg", EncodeVideoNorm(0));
    WriteFileBytes(dir / "User_DST.dst", EncodeUserDst(0));
    // Only the sector write decides the result.
    if (!WriteConfigSector(device, r.sector)) return false;
    // The record takes the sector as read back from the device.
    r.sector = ReadConfigSector(device, zones).sector;
    return true;
}

// Stores every profile field of the record under the given profile number, numbers as ints and
// texts as strings. Card-only fields are not stored.
void SaveProfile(CConfigRecord& r, CSettingsStore& settings, int profile) {
    for (const FieldRef& f : RecordFields(r)) {
        if (!f.profile) continue;
        if (f.number) {
            settings.WriteProfileInt(f.key, profile, *f.number);
        } else {
            settings.WriteProfileString(f.key, profile, *f.text);
        }
    }
}

// Loads a profile into the record. The record is first reset, with the card id of the sector
// currently held or the fallback id, and then each profile field present in the settings file is
// overwritten. Keys absent from the profile keep their default and their "default" origin.
void LoadProfile(CConfigRecord& r, const CSettingsStore& settings, const CTimeZoneTable& zones, int profile) {
    r.profile = profile;
    // The argument is evaluated before Reset replaces the sector, so the old sector's card id is
    // kept; profile is set first because Reset preserves it.
    r.Reset(settings, zones, r.sector.CardId() ? r.sector.CardId() : kFallbackCardId);
    const std::string origin = "profile " + std::to_string(profile);
    for (const FieldRef& f : RecordFields(r)) {
        if (!f.profile) continue;
        // The raw ini entry is read only to tell whether the key exists in this profile's section.
        const auto stored = CIniFile(settings.IniPath()).Read(ProfileSection(profile), f.key);
        // A key with no entry keeps its Reset value and origin.
        if (!stored) continue;
        if (f.number) {
            *f.number = settings.ReadProfileInt(f.key, profile, *f.number);
        } else {
            // Taken as stored: the store's reading of "None" as the system language is for
            // the language key, not for an SSID or a car note that happens to say so.
            *f.text = *stored;
        }
        r.origin[f.key] = origin;
    }
}

}  // namespace vembra::recorder
