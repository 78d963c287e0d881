#pragma once
// The recorder's setting files in the card's "car_set" folder: names, sizes, magics and
// read rules. Each file has a plain value type, an encoder to its exact bytes and a reader
// that applies the file's read rule. Writers create or truncate and write the exact size.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recorder/GsensorTable.h"
#include "recorder/SettingFile.h"

namespace vembra {
class CSettingsStore;
}

namespace vembra::recorder {

namespace fs = std::filesystem;

// --- "video.vcf" (twin) ---
inline constexpr std::size_t kVideoVcfSize = 56;
inline constexpr std::uint32_t kVideoVcfMagic = 0x115533AB;
struct VideoSettings {
    int format = 0;
    std::array<int, 4> rates{30, 15, 15, 15};  // front, then three rear streams
    int quality = 0;                           // 0 "High", 1 "Normal", 2 "Low"
};
// The defaults, adjusted by the player settings "EncodeFrameSize" and the [Default] keys.
// formatCount and frontRates are the entries of the dialog's lists.
VideoSettings VideoDefaults(const CSettingsStore& settings);
Bytes EncodeVideo(const VideoSettings& v);
std::optional<VideoSettings> ReadVideo(const fs::path& file);

// --- "videonorm.vfg" ---
inline constexpr std::size_t kVideoNormSize = 12;
inline constexpr std::uint32_t kVideoNormMagic = 0x21BA54AB;
Bytes EncodeVideoNorm(int norm);
std::optional<int> ReadVideoNorm(const fs::path& file);

// --- "rearcam.rcf" (twin), invalid reads 0 ---
inline constexpr std::size_t kRearCamSize = 12;
inline constexpr std::uint32_t kRearCamMagic = 0x77BB88CC;
Bytes EncodeRearCam(std::uint32_t value);
std::optional<std::uint32_t> ReadRearCam(const fs::path& file);

// --- "recaudio.acf" (twin), invalid reads on ---
inline constexpr std::size_t kRecAudioSize = 12;
inline constexpr std::uint32_t kRecAudioMagic = 0x115533AA;
Bytes EncodeRecAudio(bool on);
std::optional<bool> ReadRecAudio(const fs::path& file);

// --- "cardata.cdf", invalid reads all zero ---
inline constexpr std::size_t kCarDataSize = 80;
inline constexpr std::uint32_t kCarDataMagic = 0x45789436;
inline constexpr std::size_t kCarInfoBytes = 16;
inline constexpr std::size_t kCarNotesBytes = 48;
struct CarData {
    bool infoShown = false;
    bool notesShown = false;
    std::string info;   // at most 16 bytes
    std::string notes;  // at most 48 bytes
};
Bytes EncodeCarData(const CarData& c);
std::optional<CarData> ReadCarData(const fs::path& file);

// --- "sensor.gse" (twin) ---
inline constexpr std::size_t kSensorGseSize = 20;
inline constexpr std::uint32_t kSensorGseMagic = 0xD8AA55D9;
struct SensorGse {
    GThresholds thresholds;
    bool on = false;
};
Bytes EncodeSensorGse(const SensorGse& s);
SensorGse DecodeSensorGse(const Bytes& file);  // file already validated

// --- "sensor2.gse" (twin) ---
inline constexpr std::size_t kSensor2GseSize = 12;
inline constexpr std::uint32_t kSensor2GseMagic = 0xD8AA55F0;
Bytes EncodeSensor2Gse(int level, int mode);
// Mode and level; an invalid file gives the [Default] values; the mode is clamped to 0..3.
struct ModeLevel {
    int mode = 0;
    int level = 3;
    bool fromFile = false;
};
ModeLevel ReadSensor2Gse(const fs::path& file, int defaultMode, int defaultLevel);

// --- "gsensorlv.cfg" (written only) ---
inline constexpr std::size_t kGsensorLvSize = 12;
inline constexpr std::uint32_t kGsensorLvMagic = 0x448812BA;
Bytes EncodeGsensorLv(int level, int mode);

// --- "User_DST.dst" ---
inline constexpr std::size_t kUserDstSize = 12;
inline constexpr std::uint32_t kUserDstMagic = 0xDD4455DD;
Bytes EncodeUserDst(std::uint32_t on);
std::optional<std::uint32_t> ReadUserDst(const fs::path& file);

// --- "setlcd.vcf" (twin; the twin is read when the first is invalid) ---
inline constexpr std::size_t kSetLcdSize = 24;
inline constexpr std::uint32_t kSetLcdMagic = 0x11CCDD11;
struct LcdBrightness {
    int dayStart = 300;  // hours x 100 + minutes
    int dayLevel = 5;    // 0..8
    int nightStart = 1800;
    int nightLevel = 1;
};
Bytes EncodeSetLcd(const LcdBrightness& l);
std::optional<LcdBrightness> ReadSetLcd(const fs::path& file);

// --- "lcd_auto_onoff.vcf" (twin; the twin is read when the first is invalid) ---
inline constexpr std::size_t kLcdAutoSize = 20;
inline constexpr std::uint32_t kLcdAutoMagic = 0x22CCDD22;
struct LcdAuto {
    int mode = 1;  // 0 "Open", 1 "Intelligent", 2 "Intelligent GPS"
    int seconds = 300;
    int distanceKm = 40;
};
Bytes EncodeLcdAuto(const LcdAuto& l);
std::optional<LcdAuto> ReadLcdAuto(const fs::path& file);

// --- "cartime.cts" (twin): sets the recorder clock ---
inline constexpr std::size_t kCarTimeSize = 20;
inline constexpr std::string_view kCarTimeMagic = "VEMBRATIME";
Bytes EncodeCarTime(const struct tm& local);

// --- "lockfile.cfg": the two accounts, lightly scrambled ---
inline constexpr std::size_t kLockFileSize = 72;
inline constexpr std::uint32_t kLockFileMagic = 0xA1B2C3D4;
inline constexpr std::size_t kAccountBytes = 16;
struct Accounts {
    std::array<std::string, 2> user;
    std::array<std::string, 2> password;
    bool Empty() const;
};
Bytes EncodeLockFile(const Accounts& a);
std::optional<Accounts> ReadLockFile(const fs::path& file);

// --- "local.dst": ten years of daylight-saving start and end instants ---
inline constexpr std::size_t kLocalDstSize = 88;
inline constexpr std::uint32_t kLocalDstMagic = 0xD45DD45D;
inline constexpr int kLocalDstYears = 10;
Bytes EncodeLocalDst(const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs);

// --- text and INI files ---
std::string EncodeChannelCount(int count);
int ReadChannelCount(const fs::path& file);  // default 2

// Camera sensitivity: five step values per camera, from [Camera-1] / [Camera-2].
inline constexpr int kCameraSteps = 5;
inline constexpr int kCameraDefaultIndex = 2;
std::array<int, kCameraSteps> CameraTable(const CSettingsStore& settings, int camera);
std::string EncodeCameraCfg(int stepValue);
// The index of the file's value in the table; 2 when missing or not in the table.
int ReadCameraCfg(const fs::path& file, const std::array<int, kCameraSteps>& table, bool* fromFile = nullptr);

struct CameraSetting {
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    int sharpness = 0;
};
bool WriteCameraSetting(const fs::path& file, const CameraSetting& c);
CameraSetting ReadCameraSetting(const fs::path& file, const CameraSetting& current);

std::string ReadDeviceId(const fs::path& file);  // first word of "MDVR_ID", at most 8 characters

}  // namespace vembra::recorder
