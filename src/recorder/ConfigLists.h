#pragma once
// The choices the configuration offers, as numbers. The dialogs show the same lists as text;
// the files and the sector store the numbers (frame rates) or the positions (everything else).

#include <string>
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

}  // namespace vembra::recorder
