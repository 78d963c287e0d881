#pragma once
// What the "Timing" panel shows while a recording plays: each channel's picture against the
// master clock, the sound against the pictures, and the recorder's clock against the GPS
// clock of the current data record.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vembra {

class CIbpCtrl;

struct TimingReading {
    bool anchored = false;   // the master clock runs
    int masterChannel = -1;  // 0-7, or -2 when the sound drives the clock, -1 none yet
    // The clock of the picture each channel shows minus the master clock now (ms; a picture
    // stays up to a frame interval behind it until the next one is shown).
    std::array<std::optional<int>, 8> channelMs;
    // The clock of the sound being heard minus the master clock now (ms), for the first
    // channel that plays sound.
    std::optional<int> soundMs;
    int soundChannel = -1;
    // Recorder minus GPS (UTC) of the current data record, seconds, and the zone it implies.
    std::optional<double> recorderMinusGps;
    std::optional<int> zoneMinutes;
};

TimingReading ReadTiming(const CIbpCtrl& engine);

// The panel's lines, already worded; texts to translate are passed through tr.
std::vector<std::string> TimingLines(const TimingReading& reading, std::string (*tr)(const char*));

}  // namespace vembra
