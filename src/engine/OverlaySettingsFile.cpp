/*
 * Reads the overlay keys from the settings store and hands them to the engine through the flat
 * interface; the font is set only when ShowEDR is non-zero, while units and both indicators are
 * always applied.
 */
#include "engine/OverlaySettingsFile.h"

#include "app/SettingsStore.h"
#include "engine/IbpApi.h"

namespace vembra {

namespace {
constexpr std::uint32_t kIndicatorColour = 255;  // red
}

void ApplyOverlaySettings(CIbpCtrl* e, const CSettingsStore& s) {
    if (s.Read(cfg::kShowEdr) != 0)
        IbpSetOverlayFont(e, s.Read(cfg::kShowEdrLeft), s.Read(cfg::kShowEdrTop),
                          static_cast<std::uint32_t>(s.Read(cfg::kShowEdrColor)),
                          s.Read(cfg::kShowEdrFontSize), s.Read(cfg::kShowEdrFontName));
    IbpSetUnits(e, s.Read(cfg::kSetEdrSpeed), s.Read(cfg::kSetEdrTemperature) != 0);
    IbpSetTimeIndicator(e, s.Read(cfg::kShowOsdTime) != 0, kIndicatorColour);
    IbpSetAudioIndicator(e, s.Read(cfg::kShowOsdMusic) != 0, kIndicatorColour);
}

}  // namespace vembra
