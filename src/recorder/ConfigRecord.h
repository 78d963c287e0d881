#pragma once
// The configuration record: every recorder setting in memory, as the configuration dialogs
// and the command line edit it. It is loaded from a card (setting files in "car_set" and the
// configuration sector), written back to it in the recorder's order ("save all"), reset to
// defaults, and stored as numbered profiles in the player settings.
//
// Each field remembers where its value came from (a file, the sector, a default or a
// profile) so that a review of a card can say what the recorder actually holds.

#include <array>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recorder/ConfigSector.h"
#include "recorder/EventSettings.h"
#include "recorder/NetworkFiles.h"
#include "recorder/SettingFiles.h"

namespace vembra {
class CSettingsStore;
}

namespace vembra::recorder {

class CTimeZoneTable;
class IConfigDevice;

struct CConfigRecord {
    int profile = -1;  // 0..2 for a profile record, -1 for a card's record
    CConfigSector sector;

    int videoFormat = 0;
    int videoQualityFront = 0;
    int videoFrameRateFront = 30;
    int videoFrameRateRear = 15;
    int parkingFrameRate = 0;
    int timeZone = 0;  // row of the time-zone table
    int gsensorCarMode = 0;
    int gsensorCarLevel = 0;  // 0 = off
    int gx = 0, gy = 0, gz = 0;
    int gtimeX = 0, gtimeY = 0, gtimeZ = 0;
    int sensorSensitivity = kCameraDefaultIndex;
    int sensorSensitivityRear = kCameraDefaultIndex;
    int enableCarInfo = 0;
    std::string carInfo;
    // Plate-list mode: the prefix chosen from the list, stored as the plate's first byte; -1
    // in normal mode.
    int plateListIndex = -1;
    int enableCarNotes = 0;
    std::string carNotes;
    std::array<std::string, 2> userName;
    std::array<std::string, 2> password;
    int unitSpeed = 0;  // 0 km/h, 1 mph, 2 knots
    int dst = 0;
    int powerMode = 0;  // parking mode entry 0..49
    std::array<int, 4> pbPwd{};
    int ntscPal = 1;
    int audio = 0;
    int channelCount = 2;
    int recordSetting = 1;
    int radioPulse = 0;
    int rearCam = 0;
    std::string deviceId;
    bool setClock = false;
    std::time_t clockDelta = 0;  // seconds added to the computer's local time

    BeepVoice beep;
    Mobileye mobileye;
    LeanAngle lean;
    int eventCorner = 0;
    CameraSetting camera;
    LcdBrightness lcd;
    LcdAuto lcdAuto;
    WifiSettings wifi;
    Net3gSettings net3g;
    std::string oldSystemPW, newSystemPW, rnewSystemPW;

    // Field key -> where its value came from.
    std::map<std::string, std::string> origin;

    // The defaults of every field, the sector's with the given card id.
    void Reset(const CSettingsStore& settings, const CTimeZoneTable& zones, std::uint32_t cardId);
};

// One field of the record by its key: a number or a text.
struct FieldRef {
    std::string key;
    int* number = nullptr;
    std::string* text = nullptr;
    bool profile = true;  // stored in the profile sections of the player settings
    std::string page;     // the settings page that writes it ("base", "beep", "wifi", ...)
};
// Every field in a fixed order: the profile keys first, then the card-only ones.
std::vector<FieldRef> RecordFields(CConfigRecord& r);

// Sets a field from text; false with a reason when the key is unknown or the value unfit.
bool SetField(CConfigRecord& r, const std::string& key, const std::string& value, std::string* error);
// Half-size check of the texts the recorder shows: letters and digits only. Gives the
// warnings the dialog shows (the values are taken all the same).
std::vector<std::string> TextWarnings(const CConfigRecord& r);

// Plate text of sector +84: a first character among "0"-"9", "A"-"Z" is stored as its
// position in those 36 symbols + 128; plate-list mode stores the list index + 128 instead.
std::string EncodePlate(const std::string& text, int plateListIndex = -1);
std::string DecodePlate(const std::string& stored);

// Copies the record's fields into its sector (video, parking, time zone, plate, accounts,
// speed unit, playback password).
void RecordToSector(CConfigRecord& r, const CTimeZoneTable& zones);

struct CardPaths {
    std::filesystem::path root;  // the card's FAT32 volume; empty when it is not mounted
    std::filesystem::path CarSet() const { return root / kCarSetFolder; }
};

// What a save did, file by file, for the user to read: the names written in their order
// ("configuration sector" for the raw sector), the names that failed with the reason, and
// the warnings that did not stop it.
struct SaveReport {
    std::vector<std::string> written;
    std::vector<std::pair<std::string, std::string>> failed;
    std::vector<std::string> warnings;
};

// Creates the card's "car_set" folder; false when it cannot be made or is a link (writes
// must stay inside the card's folder).
bool PrepareCarSet(const CardPaths& card);

// Loads every file and the sector, in the recorder's order, into r. A card whose volume is
// not mounted (empty root) gives the sector only: no file is looked for anywhere else.
void LoadAll(CConfigRecord& r, IConfigDevice* device, const CardPaths& card, const CSettingsStore& settings,
             const CTimeZoneTable& zones);
// Writes every file and then the sector; the result is the sector write's (or false when
// "gsensorlv.cfg" cannot be created). failures collects the files that could not be written.
// Nothing is written to a device whose card header cannot be read.
bool SaveAll(CConfigRecord& r, IConfigDevice& device, const CardPaths& card, CSettingsStore& settings,
             const CTimeZoneTable& zones, std::vector<std::string>* failures = nullptr,
             SaveReport* report = nullptr);
// The save of a card whose volume is not mounted: what lives in the configuration sector
// (video, parking, time zone, plate, accounts, speed unit), and "TimeZone" in the player
// settings. Refused, nothing written, on a disk without a card header.
bool SaveSectorOnly(CConfigRecord& r, IConfigDevice& device, CSettingsStore& settings,
                    const CTimeZoneTable& zones, SaveReport* report = nullptr);
// Page files of the optional pages, in their order; pages names which ("beep", "mobileye",
// "corner", "camera", "3g", "wifi"). Stops at the first failure.
bool SavePages(const CConfigRecord& r, const CardPaths& card, const std::vector<std::string>& pages,
               std::vector<std::string>* warnings = nullptr, SaveReport* report = nullptr);

// What stops a save before anything is written, as the messages the user reads; pages names
// the pages whose values are saved ("base" and those of SavePages). Empty: the save may run.
// The base page refuses a car plate longer than its field and accounts longer than theirs;
// the WiFi page a password under 8 characters; the 3G page a port outside 1..65535 and a
// new system password that differs from its confirmation.
std::vector<std::string> SaveRefusals(const CConfigRecord& r, const std::vector<std::string>& pages);
// The characters the car plate edit takes (the recorder shows no more).
inline constexpr std::size_t kCarPlateChars = 10;

// A profile applied to a card: the card keeps its sector (card id, the fields a profile does
// not carry) and its card-only settings; everything a profile holds comes from the profile.
void AdoptCardFields(CConfigRecord& profile, const CConfigRecord& card);
// The pages switched on in the player settings.
std::vector<std::string> EnabledPages(const CSettingsStore& settings);
// Restores a card's default setting files and sector, then reads the sector back into r.
// Refused (false, nothing written) when the card header cannot be read.
bool WriteDefaults(CConfigRecord& r, IConfigDevice& device, const CardPaths& card,
                   const CSettingsStore& settings, const CTimeZoneTable& zones);

// Profiles "config0".."config2" of the player settings.
void SaveProfile(CConfigRecord& r, CSettingsStore& settings, int profile);
// Resets r and reads every key of the profile; a missing key keeps the default.
void LoadProfile(CConfigRecord& r, const CSettingsStore& settings, const CTimeZoneTable& zones, int profile);

}  // namespace vembra::recorder
