#pragma once
// The choices the configuration offers, as numbers. The dialogs show the same lists as text;
// the files and the sector store the numbers (frame rates) or the positions (everything else).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vembra {
class CSettingsStore;
}

namespace vembra::recorder {

// Names of the video formats by [Default] "VideoFormat_DfSet".
std::vector<std::string> VideoFormatNames(int dfSet);
// Front frame rates of the first video format by "VideoFrameRateFront_DfSet"; the entry
// "25(PAL) / 30(NTSC)" counts as 30 frames per second.
std::vector<int> FrontFrameRates(int dfSet);
// Frame rates of the other video formats by "VideoFrameRateRear_DfSet".
std::vector<int> OtherFrameRates(int dfSet);
// The frame-rate list that applies to a video format index.
std::vector<int> FrameRatesFor(const CSettingsStore& settings, int videoFormat);
std::vector<int> ParkingFrameRatesFor(int videoFormat);
// The texts of FrameRatesFor: the number, except that the first format's lists 4 and 5 offer
// 30 frames per second as "25(PAL) / 30(NTSC)".
std::vector<std::string> FrameRateNames(const CSettingsStore& settings, int videoFormat);
// Vehicle modes of the G-sensor sensitivity by [Default] "CarMode_DfSet"; the mode stored is
// the position in this list.
std::vector<std::string> VehicleModeNames(int dfSet);
// G-sensor levels 0..5, 0 switching the sensor off.
std::vector<std::string> GsensorLevelNames();

// The lean-angle page's sliders, from the "CarType1_..." player settings: the angle range,
// and the time range whose position x 30 is stored.
struct LeanSliderRanges {
    int angleMin = 0, angleMax = 180;
    int timeMin = 0, timeMax = 180;
};
LeanSliderRanges LeanSliders(const CSettingsStore& settings);
inline constexpr int kLeanTimeStep = 30;

// Parking mode: entries 0..48 are "00:00" .. "24:00" in half hours, 49 "Never Power off".
inline constexpr int kParkingNeverOff = 49;
std::string ParkingModeName(int entry);
// Position of a parking frame rate in its list (3 -> 0, 5 -> 1, 10 -> 2, ...).
constexpr int ParkingRatePosition(int rate) {
    return rate / 5;
}

// The frame-rate choice after the video format changed: the new format's list, its last entry.
struct FrameRateChoice {
    std::vector<int> rates;
    int selected = 0;
};
FrameRateChoice OnVideoFormatChange(const CSettingsStore& settings, int newFormat);

// Plate-list mode belongs to the language of this row, whose file holds the prefixes.
inline constexpr int kPlateListLanguageRow = 1;
// The plate prefixes of a language file: every line of its section "Provinces" as it stands
// (blank lines and ";" comments left out), in file order.
std::vector<std::string> PlatePrefixes(const std::filesystem::path& languageFile);

// What a counted edit keeps while it is typed in: the text up to the first character whose
// low 8 bits, read as a signed number, are 30 or less (control characters and every byte of
// a non-ASCII character), and at most limit characters.
std::string CutCountedText(std::string_view text, std::size_t limit);

}  // namespace vembra::recorder
