/*
 * Builds the option lists of the recorder configuration pages from small variant numbers, several
 * of them read from the player settings through CSettingsStore. FrameRatesFor picks the front or
 * the other list by format index, and FrameRateNames and OnVideoFormatChange build on it. The
 * remaining functions are standalone helpers for parking times, lean sliders, plate prefixes and
 * counted text.
 */
#include "recorder/ConfigLists.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "app/SettingsStore.h"

namespace vembra::recorder {

std::vector<std::string> VideoFormatNames(int dfSet) {
    if (dfSet == 1) return {"720P", "D1"};
    if (dfSet == 3) return {"720P", "VGA"};
    return {"D1", "CIF"};
}

std::vector<int> FrontFrameRates(int dfSet) {
    switch (dfSet) {
        case 2:
            return {5, 10, 15, 20, 30};
        case 3:
            return {5, 10, 15};
        case 4:
            return {10, 15, 30};
        case 5:
            return {5, 10, 15, 20, 30};
        case 6:
            return {5, 10, 15, 20, 25, 30};
        default:
            // Variant numbers not listed here, including 1, fall back to 15 and 30.
            return {15, 30};
    }
}

std::vector<int> OtherFrameRates(int dfSet) {
    if (dfSet == 1) return {5, 10, 15};
    return {5, 10, 15, 20, 25, 30};
}

std::vector<int> FrameRatesFor(const CSettingsStore& settings, int videoFormat) {
    // Only format index 0 uses the front list; every other index uses the other list.
    return videoFormat == 0 ? FrontFrameRates(settings.Read(dflt::kVideoFrameRateFrontDfSet))
                            : OtherFrameRates(settings.Read(dflt::kVideoFrameRateRearDfSet));
}

std::vector<int> ParkingFrameRatesFor(int videoFormat) {
    if (videoFormat == 0) return {3, 5, 10, 15};
    return {3, 5, 10, 15, 20, 25, 30};
}

std::vector<std::string> FrameRateNames(const CSettingsStore& settings, int videoFormat) {
    const int dfSet = settings.Read(dflt::kVideoFrameRateFrontDfSet);
    std::vector<std::string> names;
    for (int rate : FrameRatesFor(settings, videoFormat))
        names.push_back(videoFormat == 0 && (dfSet == 4 || dfSet == 5) && rate == 30 ? "25(PAL) / 30(NTSC)"
                                                                                     : std::to_string(rate));
    return names;
}

std::vector<std::string> VehicleModeNames(int dfSet) {
    if (dfSet == 1) return {"Car", "Truck"};
    if (dfSet == 3) return {"Truck", "Motorcycle", "Special"};
    return {"Car", "Truck", "Motorcycle", "Alarm"};
}

std::vector<std::string> GsensorLevelNames() {
    return {"Off", "Heavy", "High", "Normal", "Low", "Light"};
}

LeanSliderRanges LeanSliders(const CSettingsStore& settings) {
    LeanSliderRanges r;
    r.angleMin = settings.ReadInt(kSectionConfig, CarTypeKey(1, "_LeanAngle_min"), 0);
    r.angleMax = settings.ReadInt(kSectionConfig, CarTypeKey(1, "_LeanAngle_max"), 180);
    r.timeMin = settings.ReadInt(kSectionConfig, CarTypeKey(1, "_LeanTime_min"), 0);
    r.timeMax = settings.ReadInt(kSectionConfig, CarTypeKey(1, "_LeanTime_max"), 180);
    // A range given upside down in the settings would leave a slider that cannot move.
    if (r.angleMax < r.angleMin) std::swap(r.angleMin, r.angleMax);
    if (r.timeMax < r.timeMin) std::swap(r.timeMin, r.timeMax);
    return r;
}

std::string ParkingModeName(int entry) {
    if (entry == kParkingNeverOff) return "Never Power off";
    // Example: entry 3 gives 01:30 and entry 48 gives 24:00; 49 is caught above, and other values
    // give an empty name.
    if (entry < 0 || entry > 48) return "";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", entry / 2, entry % 2 ? 30 : 0);
    return buf;
}

FrameRateChoice OnVideoFormatChange(const CSettingsStore& settings, int newFormat) {
    FrameRateChoice c;
    c.rates = FrameRatesFor(settings, newFormat);
    // Every list FrameRatesFor can return is non-empty, so the index is at least 0.
    c.selected = static_cast<int>(c.rates.size()) - 1;
    return c;
}

std::vector<std::string> PlatePrefixes(const std::filesystem::path& languageFile) {
    std::vector<std::string> out;
    std::ifstream in(languageFile, std::ios::binary);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte order mark is stripped only until the section is found, which covers the
        // first line.
        if (out.empty() && !inside && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        if (line.front() == '[') {
            // The next section header after [Provinces] ends the scan; a missing file gives an
            // empty list.
            if (inside) break;
            inside = line == "[Provinces]";
            continue;
        }
        if (inside && line.front() != ';') out.push_back(line);
    }
    return out;
}

std::string CutCountedText(std::string_view text, std::size_t limit) {
    std::string out;
    for (char ch : text) {
        // The cast makes every byte from 0x80 upward negative, so such bytes end the text as
        // control characters do; e.g. "AB\tC" with limit 5 gives "AB".
        if (static_cast<signed char>(ch) <= 30 || out.size() >= limit) break;
        out.push_back(ch);
    }
    return out;
}

}  // namespace vembra::recorder
