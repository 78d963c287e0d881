#include "recorder/ConfigLists.h"

#include <cstdio>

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
            return {15, 30};
    }
}

std::vector<int> OtherFrameRates(int dfSet) {
    if (dfSet == 1) return {5, 10, 15};
    return {5, 10, 15, 20, 25, 30};
}

std::vector<int> FrameRatesFor(const CSettingsStore& settings, int videoFormat) {
    return videoFormat == 0 ? FrontFrameRates(settings.Read(dflt::kVideoFrameRateFrontDfSet))
                            : OtherFrameRates(settings.Read(dflt::kVideoFrameRateRearDfSet));
}

std::vector<int> ParkingFrameRatesFor(int videoFormat) {
    if (videoFormat == 0) return {3, 5, 10, 15};
    return {3, 5, 10, 15, 20, 25, 30};
}

std::string ParkingModeName(int entry) {
    if (entry == kParkingNeverOff) return "Never Power off";
    if (entry < 0 || entry > 48) return "";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", entry / 2, entry % 2 ? 30 : 0);
    return buf;
}

FrameRateChoice OnVideoFormatChange(const CSettingsStore& settings, int newFormat) {
    FrameRateChoice c;
    c.rates = FrameRatesFor(settings, newFormat);
    c.selected = static_cast<int>(c.rates.size()) - 1;
    return c;
}

std::string CutCountedText(std::string_view text, std::size_t limit) {
    std::string out;
    for (char ch : text) {
        if (static_cast<signed char>(ch) <= 30 || out.size() >= limit) break;
        out.push_back(ch);
    }
    return out;
}

}  // namespace vembra::recorder
