#pragma once
// The choices the configuration offers, as numbers. The dialogs show the same lists as text;
// the files and the sector store the numbers (frame rates) or the positions (everything else).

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

// What a counted edit keeps while it is typed in: the text up to the first character whose
// low 8 bits, read as a signed number, are 30 or less (control characters and every byte of
// a non-ASCII character), and at most limit characters.
std::string CutCountedText(std::string_view text, std::size_t limit);

}  // namespace vembra::recorder
