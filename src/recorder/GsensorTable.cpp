/*
 * Maps a G-sensor set, vehicle mode and level to X, Y, Z thresholds through a constant three-set
 * table, and turns "sensor.gse" back into a mode and level by searching that same table.
 * Thresholds replaces out-of-range arguments, so every call lands on a real entry.
 * ModeLevelFromSensorGse compares each entry with the stored triple. ReadSensorGseThresholds
 * returns the stored triple itself, which covers the case where no entry matches.
 */
#include "recorder/GsensorTable.h"

#include <algorithm>

#include "recorder/SettingFile.h"
#include "recorder/SettingFiles.h"

namespace vembra::recorder {
namespace {

using Levels = std::array<GThresholds, kGsensorLevels>;
using Set = std::array<Levels, kGsensorModes>;

// Indexed as kTable[set - 1][mode][level - 1]. Each entry is {x, y, z} in the order GThresholds
// declares them, so equality tests compare exactly these triples.
constexpr std::array<Set, 3> kTable{{
    {{
        {{{230, 230, 307}, {256, 256, 358}, {307, 307, 410}, {358, 358, 461}, {410, 410, 486}}},
        {{{77, 77, 128}, {102, 102, 154}, {128, 128, 179}, {154, 154, 230}, {179, 179, 256}}},
        {{{77, 77, 128}, {102, 102, 154}, {128, 128, 179}, {154, 154, 230}, {179, 179, 256}}},
        {{{26, 26, 26}, {51, 51, 51}, {77, 77, 77}, {128, 128, 128}, {154, 154, 154}}},
    }},
    {{
        {{{154, 128, 1020}, {179, 128, 1021}, {179, 154, 1022}, {205, 154, 1023}, {205, 179, 1024}}},
        {{{128, 128, 1020}, {154, 154, 1021}, {179, 179, 1022}, {205, 205, 1023}, {230, 230, 1024}}},
        {{{179, 154, 1020}, {205, 154, 1021}, {205, 179, 1022}, {230, 179, 1023}, {256, 205, 1024}}},
        {{{1024, 1024, 1020},
          {1024, 1024, 1021},
          {1024, 1024, 1022},
          {1024, 1024, 1023},
          {1024, 1024, 1024}}},
    }},
    {{
        {{{154, 102, 1020}, {154, 128, 1021}, {179, 128, 1022}, {179, 154, 1023}, {205, 154, 1024}}},
        {{{205, 179, 1020}, {230, 153, 1021}, {230, 179, 1022}, {256, 179, 1023}, {256, 204, 1024}}},
        {{{256, 230, 1020}, {282, 204, 1021}, {282, 230, 1022}, {307, 230, 1023}, {307, 256, 1024}}},
        {{{1024, 1024, 1020},
          {1024, 1024, 1021},
          {1024, 1024, 1022},
          {1024, 1024, 1023},
          {1024, 1024, 1024}}},
    }},
}};

const Set& TableSet(int set) {
    // Any set outside 1..3 falls to the first set: set 0 and set 7 both give kTable[0].
    return kTable[static_cast<std::size_t>(set >= 1 && set <= 3 ? set - 1 : 0)];
}

}  // namespace

GThresholds Thresholds(int set, int mode, int level) {
    const int m = std::clamp(mode, 0, kGsensorModes - 1);
    // Level 0 and any level above 5 become 3, and mode 9 clamps to 3. For example, Thresholds(1,
    // 0, 0) returns {307, 307, 410}.
    const int l = level <= 0 || level > kGsensorLevels ? 3 : level;
    return TableSet(set)[static_cast<std::size_t>(m)][static_cast<std::size_t>(l - 1)];
}

GseMatch ModeLevelFromSensorGse(const std::filesystem::path& file, int set, int defaultMode, int defaultLevel,
                                int& mode, int& level) {
    const auto bytes = ReadFileBytes(file, kSensorGseSize);
    // A short read, another size or another magic counts as no file, and mode and level stay
    // untouched. Only a file that reaches the checksum test and fails it resets them to the
    // defaults.
    if (!bytes || bytes->size() != kSensorGseSize || GetLE32(bytes->data()) != kSensorGseMagic)
        return GseMatch::Missing;
    if (!FramedValid(*bytes, kSensorGseSize, kSensorGseMagic)) {
        mode = defaultMode;
        level = defaultLevel;
        return GseMatch::BadChecksum;
    }
    const SensorGse gse = DecodeSensorGse(*bytes);
    // With the sensor off, mode is kept, level becomes 0 and the stored thresholds are not looked
    // up.
    if (!gse.on) {
        level = 0;
        return GseMatch::SensorOff;
    }
    // The search is mode-major and the first hit returns. Because set 1 repeats the same triples
    // in modes 1 and 2, {102, 102, 154} in set 1 always gives mode 1, level 2.
    for (int m = 0; m < kGsensorModes; ++m) {
        for (int l = 1; l <= kGsensorLevels; ++l) {
            if (Thresholds(set, m, l) == gse.thresholds) {
                mode = m;
                level = l;
                return GseMatch::Matched;
            }
        }
    }
    return GseMatch::NoMatch;
}

GThresholds ReadSensorGseThresholds(const std::filesystem::path& file) {
    const auto bytes = ReadFramed(file, kSensorGseSize, kSensorGseMagic);
    // Any failed framing check gives the all-zero GThresholds.
    return bytes ? DecodeSensorGse(*bytes).thresholds : GThresholds{};
}

}  // namespace vembra::recorder
