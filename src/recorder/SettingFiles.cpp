/*
 * Encodes and decodes the recorder's individual setting files. Most are fixed-size images framed
 * by NewFramed and SealFramed and read back only through ReadFramed; a few are small text files
 * parsed with sscanf or the INI lookup. A read that fails its checks returns nothing or a fixed
 * default and leaves the fallback to the caller. The two LCD files also try their "2" twin.
 * Defaults taken from the player settings override the built-in values only where the stored
 * setting differs from its declared default.
 */
#include "recorder/SettingFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "app/IniFile.h"
#include "app/SettingsStore.h"
#include "recorder/ConfigLists.h"

namespace vembra::recorder {
namespace {

// Serves files whose whole payload is one u32 at offset 4, followed by the checksum.
Bytes OneWord(std::size_t size, std::uint32_t magic, std::uint32_t value) {
    Bytes b = NewFramed(size, magic);
    PutLE32(b.data() + 4, value);
    SealFramed(b);
    return b;
}

std::optional<std::uint32_t> ReadOneWord(const fs::path& file, std::size_t size, std::uint32_t magic) {
    const auto b = ReadFramed(file, size, magic);
    if (!b) return std::nullopt;
    return GetLE32(b->data() + 4);
}

// Reinterprets the stored word as signed, so 0xFFFFFFFF reads as -1.
int I32(const std::uint8_t* p) {
    return static_cast<int>(GetLE32(p));
}
std::uint32_t U32(int v) {
    return static_cast<std::uint32_t>(v);
}

}  // namespace

VideoSettings VideoDefaults(const CSettingsStore& settings) {
    VideoSettings v;
    const int encode = settings.Read(cfg::kEncodeFrameSize);
    // Each player setting applies only when it differs from its declared default, so untouched
    // settings keep VideoSettings' built-in values. An encode size of 1 sets all four rates to 30;
    // any other non-default value sets them to 15.
    if (encode != cfg::kEncodeFrameSize.def) v.rates.fill(encode == 1 ? 30 : 15);
    const int format = settings.Read(dflt::kVideoFormatDtValue);
    if (format != dflt::kVideoFormatDtValue.def) {
        const int last =
            static_cast<int>(VideoFormatNames(settings.Read(dflt::kVideoFormatDfSet)).size()) - 1;
        // The format index is clamped into the list for the configured set: index 9 with three
        // names gives 2.
        v.format = std::clamp(format, 0, last);
    }
    const int quality = settings.Read(dflt::kVideoQualityFrontDtValue);
    if (quality != dflt::kVideoQualityFrontDtValue.def) v.quality = std::clamp(quality, 0, 2);
    const int rate = settings.Read(dflt::kVideoFrameRateFrontDtValue);
    // The frame-rate choice is read after the encode size and overwrites the four rates when it is
    // set.
    if (rate != dflt::kVideoFrameRateFrontDtValue.def) {
        const auto rates = FrontFrameRates(settings.Read(dflt::kVideoFrameRateFrontDfSet));
        v.rates.fill(
            rates[static_cast<std::size_t>(std::clamp(rate, 0, static_cast<int>(rates.size()) - 1))]);
    }
    return v;
}

Bytes EncodeVideo(const VideoSettings& v) {
    Bytes b = NewFramed(kVideoVcfSize, kVideoVcfMagic);
    PutLE32(b.data() + 4, U32(v.format));
    // Offsets 8..19 stay zero. The rates sit at 20, 24, 28 and 32 and the quality at 36.
    for (std::size_t i = 0; i < 4; ++i) PutLE32(b.data() + 20 + 4 * i, U32(v.rates[i]));
    PutLE32(b.data() + 36, U32(v.quality));
    SealFramed(b);
    return b;
}

std::optional<VideoSettings> ReadVideo(const fs::path& file) {
    const auto b = ReadFramed(file, kVideoVcfSize, kVideoVcfMagic);
    if (!b) return std::nullopt;
    VideoSettings v;
    v.format = I32(b->data() + 4);
    for (std::size_t i = 0; i < 4; ++i) v.rates[i] = I32(b->data() + 20 + 4 * i);
    v.quality = I32(b->data() + 36);
    return v;
}

Bytes EncodeVideoNorm(int norm) {
    Bytes b = NewFramed(kVideoNormSize, kVideoNormMagic);
    // Only the low byte of norm is stored, so 256 would read back as 0.
    b[4] = static_cast<std::uint8_t>(norm);
    SealFramed(b);
    return b;
}

std::optional<int> ReadVideoNorm(const fs::path& file) {
    const auto b = ReadFramed(file, kVideoNormSize, kVideoNormMagic);
    if (!b) return std::nullopt;
    // Returned as an unsigned byte, 0..255.
    return (*b)[4];
}

Bytes EncodeRearCam(std::uint32_t value) {
    return OneWord(kRearCamSize, kRearCamMagic, value);
}
std::optional<std::uint32_t> ReadRearCam(const fs::path& file) {
    return ReadOneWord(file, kRearCamSize, kRearCamMagic);
}

Bytes EncodeRecAudio(bool on) {
    Bytes b = NewFramed(kRecAudioSize, kRecAudioMagic);
    // The flag is one byte at 4. ReadRecAudio treats any nonzero byte as on.
    b[4] = on ? 1 : 0;
    SealFramed(b);
    return b;
}

std::optional<bool> ReadRecAudio(const fs::path& file) {
    const auto b = ReadFramed(file, kRecAudioSize, kRecAudioMagic);
    if (!b) return std::nullopt;
    return (*b)[4] != 0;
}

Bytes EncodeCarData(const CarData& c) {
    Bytes b = NewFramed(kCarDataSize, kCarDataMagic);
    PutLE32(b.data() + 4, c.infoShown ? 1 : 0);
    PutLE32(b.data() + 8, c.notesShown ? 1 : 0);
    // Info and notes may fill their whole fields with no zero after them; GetText then reads the
    // full width.
    PutText(b.data() + 12, kCarInfoBytes, c.info, kCarInfoBytes);
    PutText(b.data() + 28, kCarNotesBytes, c.notes, kCarNotesBytes);
    SealFramed(b);
    return b;
}

std::optional<CarData> ReadCarData(const fs::path& file) {
    const auto b = ReadFramed(file, kCarDataSize, kCarDataMagic);
    if (!b) return std::nullopt;
    CarData c;
    c.infoShown = GetLE32(b->data() + 4) != 0;
    c.notesShown = GetLE32(b->data() + 8) != 0;
    c.info = GetText(b->data() + 12, kCarInfoBytes);
    c.notes = GetText(b->data() + 28, kCarNotesBytes);
    return c;
}

Bytes EncodeSensorGse(const SensorGse& s) {
    Bytes b = NewFramed(kSensorGseSize, kSensorGseMagic);
    // Each axis is stored as 16 bits at 4, 6 and 8, with the on flag at byte 10.
    PutLE16(b.data() + 4, static_cast<std::uint16_t>(s.thresholds.x));
    PutLE16(b.data() + 6, static_cast<std::uint16_t>(s.thresholds.y));
    PutLE16(b.data() + 8, static_cast<std::uint16_t>(s.thresholds.z));
    b[10] = s.on ? 1 : 0;
    SealFramed(b);
    return b;
}

SensorGse DecodeSensorGse(const Bytes& file) {
    SensorGse s;
    // Axes decode as signed 16-bit values. Both callers run this only on an image that already
    // passed FramedValid, which keeps the indexing in range.
    s.thresholds = {GetLE16s(file.data() + 4), GetLE16s(file.data() + 6), GetLE16s(file.data() + 8)};
    s.on = file[10] != 0;
    return s;
}

Bytes EncodeSensor2Gse(int level, int mode) {
    Bytes b = NewFramed(kSensor2GseSize, kSensor2GseMagic);
    PutLE16(b.data() + 4, static_cast<std::uint16_t>(level));
    PutLE16(b.data() + 6, static_cast<std::uint16_t>(mode));
    SealFramed(b);
    return b;
}

ModeLevel ReadSensor2Gse(const fs::path& file, int defaultMode, int defaultLevel) {
    // Starts from the caller's defaults with fromFile false; a valid file replaces both values.
    ModeLevel r{defaultMode, defaultLevel, false};
    if (const auto b = ReadFramed(file, kSensor2GseSize, kSensor2GseMagic)) {
        r.level = GetLE16s(b->data() + 4);
        r.mode = GetLE16s(b->data() + 6);
        r.fromFile = true;
    }
    // Mode is clamped whether it came from the file or from the defaults, so a stored 7 reads as
    // 3. Level is returned as found.
    r.mode = std::clamp(r.mode, 0, kGsensorModes - 1);
    return r;
}

Bytes EncodeGsensorLv(int level, int mode) {
    Bytes b = NewFramed(kGsensorLvSize, kGsensorLvMagic);
    // Level is stored one higher than given: level 0 is written as 1 and level 5 as 6.
    PutLE16(b.data() + 4, static_cast<std::uint16_t>(level + 1));
    PutLE16(b.data() + 6, static_cast<std::uint16_t>(mode));
    SealFramed(b);
    return b;
}

Bytes EncodeUserDst(std::uint32_t on) {
    return OneWord(kUserDstSize, kUserDstMagic, on);
}
std::optional<std::uint32_t> ReadUserDst(const fs::path& file) {
    return ReadOneWord(file, kUserDstSize, kUserDstMagic);
}

Bytes EncodeSetLcd(const LcdBrightness& l) {
    Bytes b = NewFramed(kSetLcdSize, kSetLcdMagic);
    PutLE32(b.data() + 4, U32(l.dayStart));
    PutLE32(b.data() + 8, U32(l.dayLevel));
    PutLE32(b.data() + 12, U32(l.nightStart));
    PutLE32(b.data() + 16, U32(l.nightLevel));
    SealFramed(b);
    return b;
}

std::optional<LcdBrightness> ReadSetLcd(const fs::path& file) {
    auto b = ReadFramed(file, kSetLcdSize, kSetLcdMagic);
    // The twin is read only when the main file fails its checks.
    if (!b) b = ReadFramed(TwinPath(file), kSetLcdSize, kSetLcdMagic);
    if (!b) return std::nullopt;
    return LcdBrightness{I32(b->data() + 4), I32(b->data() + 8), I32(b->data() + 12), I32(b->data() + 16)};
}

Bytes EncodeLcdAuto(const LcdAuto& l) {
    Bytes b = NewFramed(kLcdAutoSize, kLcdAutoMagic);
    PutLE32(b.data() + 4, U32(l.mode));
    PutLE32(b.data() + 8, U32(l.seconds));
    PutLE32(b.data() + 12, U32(l.distanceKm));
    SealFramed(b);
    return b;
}

std::optional<LcdAuto> ReadLcdAuto(const fs::path& file) {
    auto b = ReadFramed(file, kLcdAutoSize, kLcdAutoMagic);
    if (!b) b = ReadFramed(TwinPath(file), kLcdAutoSize, kLcdAutoMagic);
    if (!b) return std::nullopt;
    return LcdAuto{I32(b->data() + 4), I32(b->data() + 8), I32(b->data() + 12)};
}

Bytes EncodeCarTime(const struct tm& local) {
    // This image is not made by NewFramed: its opening bytes are the kCarTimeMagic sequence rather
    // than a u32.
    Bytes b(kCarTimeSize, 0);
    std::copy(kCarTimeMagic.begin(), kCarTimeMagic.end(), b.begin());
    // The struct tm fields are stored unchanged, each cut to one byte: years since 1900 and a
    // month of 0..11.
    b[10] = static_cast<std::uint8_t>(local.tm_year);
    b[11] = static_cast<std::uint8_t>(local.tm_mon);
    b[12] = static_cast<std::uint8_t>(local.tm_mday);
    b[13] = static_cast<std::uint8_t>(local.tm_hour);
    b[14] = static_cast<std::uint8_t>(local.tm_min);
    b[15] = static_cast<std::uint8_t>(local.tm_sec);
    SealFramed(b);
    return b;
}

bool Accounts::Empty() const {
    // Empty only when all four strings, both users and both passwords, are empty.
    return std::all_of(user.begin(), user.end(), [](const std::string& s) { return s.empty(); }) &&
           std::all_of(password.begin(), password.end(), [](const std::string& s) { return s.empty(); });
}

namespace {
// Byte i of an account field is stored as value + i + 31, so that the names are not plain text.
void PutScrambled(std::uint8_t* field, std::string_view text) {
    PutText(field, kAccountBytes, text, kAccountBytes);
    // The addition wraps at 256, so padding is not zero on disk: a zero at index 15 is stored as
    // 46.
    for (std::size_t i = 0; i < kAccountBytes; ++i) field[i] = static_cast<std::uint8_t>(field[i] + i + 31);
}
std::string GetScrambled(const std::uint8_t* field) {
    std::uint8_t plain[kAccountBytes];
    // The unsigned subtraction undoes the shift, and GetText stops at the first restored zero.
    for (std::size_t i = 0; i < kAccountBytes; ++i) plain[i] = static_cast<std::uint8_t>(field[i] - i - 31);
    return GetText(plain, kAccountBytes);
}
}  // namespace

Bytes EncodeLockFile(const Accounts& a) {
    Bytes b = NewFramed(kLockFileSize, kLockFileMagic);
    PutScrambled(b.data() + 4, a.user[0]);
    PutScrambled(b.data() + 20, a.user[1]);
    PutScrambled(b.data() + 36, a.password[0]);
    PutScrambled(b.data() + 52, a.password[1]);
    SealFramed(b);
    return b;
}

std::optional<Accounts> ReadLockFile(const fs::path& file) {
    const auto b = ReadFramed(file, kLockFileSize, kLockFileMagic);
    if (!b) return std::nullopt;
    Accounts a;
    a.user[0] = GetScrambled(b->data() + 4);
    a.user[1] = GetScrambled(b->data() + 20);
    a.password[0] = GetScrambled(b->data() + 36);
    a.password[1] = GetScrambled(b->data() + 52);
    return a;
}

Bytes EncodeLocalDst(const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs) {
    Bytes b = NewFramed(kLocalDstSize, kLocalDstMagic);
    // At most kLocalDstYears pairs are written: extra pairs are ignored and missing ones stay
    // zero. Pair i takes 8 bytes from 4 + 8i, each value cut to its low 32 bits.
    for (std::size_t i = 0; i < pairs.size() && i < kLocalDstYears; ++i) {
        PutLE32(b.data() + 4 + 8 * i, static_cast<std::uint32_t>(pairs[i].first));
        PutLE32(b.data() + 8 + 8 * i, static_cast<std::uint32_t>(pairs[i].second));
    }
    SealFramed(b);
    return b;
}

std::string EncodeChannelCount(int count) {
    // Any count other than 2 is written as 1.
    return "ChannelCount=" + std::to_string(count == 2 ? 2 : 1);
}

int ReadChannelCount(const fs::path& file) {
    const auto b = ReadFileBytes(file, 512);
    // An unreadable file, or text that does not begin with "ChannelCount=", reads as 2.
    if (!b) return 2;
    const std::string text(b->begin(),
                           b->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(b->size(), 512)));
    int count = 0;
    // The value is returned as parsed, so a stored 3 reads as 3 even though the encoder never
    // writes it.
    return std::sscanf(text.c_str(), "ChannelCount=%d", &count) == 1 ? count : 2;
}

std::array<int, kCameraSteps> CameraTable(const CSettingsStore& settings, int camera) {
    std::array<int, kCameraSteps> t{};
    // Keys "1" through kCameraSteps of the camera's section, each with its own default.
    for (int k = 1; k <= kCameraSteps; ++k)
        t[static_cast<std::size_t>(k - 1)] =
            settings.ReadInt(CameraSection(camera), std::to_string(k), CameraKeyDefault(k));
    return t;
}

std::string EncodeCameraCfg(int stepValue) {
    // std::to_string writes decimal digits after the "0x", and ReadCameraCfg parses them back with
    // %d.
    return "carcam01\nw 0x14 0x" + std::to_string(stepValue) + "\n";
}

int ReadCameraCfg(const fs::path& file, const std::array<int, kCameraSteps>& table, bool* fromFile) {
    if (fromFile) *fromFile = false;
    const auto b = ReadFileBytes(file, 512);
    if (!b) return kCameraDefaultIndex;
    const std::string text(b->begin(), b->end());
    int value = 0;
    // The digits after the second "0x" are the step value, written (and read) as decimal.
    if (std::sscanf(text.c_str(), "carcam01 w 0x14 0x%d", &value) != 1) return kCameraDefaultIndex;
    const auto it = std::find(table.begin(), table.end(), value);
    // A value that is in no table entry gives the default index and leaves fromFile false.
    if (it == table.end()) return kCameraDefaultIndex;
    if (fromFile) *fromFile = true;
    return static_cast<int>(it - table.begin());
}

bool WriteCameraSetting(const fs::path& file, const CameraSetting& c) {
    CIniFile ini(file);
    bool ok = ini.Write("CameraSetting", "brightness", std::to_string(c.brightness));
    // The Write call comes before && ok, so every key is attempted even after an earlier failure,
    // and any single failure makes the result false.
    ok = ini.Write("CameraSetting", "contrast", std::to_string(c.contrast)) && ok;
    ok = ini.Write("CameraSetting", "saturation", std::to_string(c.saturation)) && ok;
    ok = ini.Write("CameraSetting", "sharpness", std::to_string(c.sharpness)) && ok;
    return ok;
}

CameraSetting ReadCameraSetting(const fs::path& file, const CameraSetting& current) {
    const CIniFile ini(file);
    auto get = [&](std::string_view key, int def) {
        const auto v = ini.Read("CameraSetting", key);
        // A missing key or one that does not parse keeps the caller's current value.
        const auto n = v ? ParseSettingsInt(*v) : std::nullopt;
        return n.value_or(def);
    };
    return {get("brightness", current.brightness), get("contrast", current.contrast),
            get("saturation", current.saturation), get("sharpness", current.sharpness)};
}

std::string ReadDeviceId(const fs::path& file) {
    const auto b = ReadFileBytes(file, 4096);
    if (!b) return {};
    std::string id;
    std::size_t i = 0;
    while (i < b->size() && std::isspace((*b)[i])) ++i;
    while (i < b->size() && !std::isspace((*b)[i]) && (*b)[i] != 0 && id.size() < 8)
        id.push_back(static_cast<char>((*b)[i++]));
    return id;
}

}  // namespace vembra::recorder
