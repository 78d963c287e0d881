#pragma once
// The overlay settings of "Config.ini" handed to an engine, as the player does when it
// opens, so that the command line shows what the player shows.

namespace vembra {

class CIbpCtrl;
class CSettingsStore;

// "ShowEDR" on: the vehicle font from "ShowEDR_Left", "ShowEDR_Top", "ShowEDR_Color",
// "ShowEDR_FontSize" and "ShowEDR_FontName"; units from "SetEDR_Speed" and
// "SetEDR_Temperature"; timing lines from "ShowOSDTime", sound lines from "ShowOSDMusic"
// (both red).
void ApplyOverlaySettings(CIbpCtrl* engine, const CSettingsStore& settings);

}  // namespace vembra
