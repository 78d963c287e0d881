#pragma once
// The G-sensor parameter table: three sets (player setting [Default]
// "GsensorParameterArray_DfSet"), each giving X, Y, Z thresholds (256 = 1 g) for vehicle
// mode 0..3 and level 1..5. Level 0 means "off" and writes the level-3 thresholds.

#include <array>
#include <cstdint>
#include <filesystem>

namespace vembra::recorder {

struct GThresholds {
    int x = 0;
    int y = 0;
    int z = 0;
    bool operator==(const GThresholds&) const = default;
};

inline constexpr int kGsensorModes = 4;
inline constexpr int kGsensorLevels = 5;  // 1..5; 0 = off

// set 1..3 (others read as 1), mode clamped to 0..3, level 0..5 (0 gives level 3's values).
GThresholds Thresholds(int set, int mode, int level);

// What "sensor.gse" says about mode and level.
enum class GseMatch {
    Matched,      // an entry of the table equals the stored thresholds
    SensorOff,    // the on flag is 0: level 0, mode as the caller had it
    NoMatch,      // valid file, thresholds of no entry: mode and level as the caller had them
    BadChecksum,  // right size and magic, wrong checksum: the player-setting defaults
    Missing,      // missing, other size or magic: mode and level as the caller had them
};

// Reads "sensor.gse" and updates mode and level by the table of `set`. Modes are tried
// 0..3 and within a mode levels 1..5; the first entry equal in X, Y and Z wins. Where no
// entry matches, mode and level are left as they were: a recorder given custom thresholds
// is shown with the caller's choice rather than a made-up one, and the thresholds
// themselves travel unchanged (ReadSensorGseThresholds).
GseMatch ModeLevelFromSensorGse(const std::filesystem::path& file, int set, int defaultMode, int defaultLevel,
                                int& mode, int& level);

// X, Y, Z as stored in "sensor.gse"; all 0 when the file is missing or invalid.
GThresholds ReadSensorGseThresholds(const std::filesystem::path& file);

}  // namespace vembra::recorder
