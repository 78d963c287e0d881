#pragma once
// The on-screen data overlay of a channel's picture: the engine values of the channel's last
// engine-data record, optional diagnostic lines about timing and queues, and the playback
// speed when it is not normal. BuildOverlay only decides the texts, fonts, colours and
// positions (picture pixels); the engine paints them into the back buffer through the
// installed text painter, so the text is part of the picture and is scaled, cropped or
// letter-boxed with it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/TextPainter.h"
#include "vehicle/VehicleDataStore.h"

namespace vembra {

// The speed units of the vehicle lines (and of the data exports).
struct SpeedUnit {
    double factor;  // applied to km/h
    const char* text;
};
inline constexpr std::array<SpeedUnit, 3> kSpeedUnits{{{1.0, "Km/h"}, {0.6214, "Mile/h"}, {0.5399, "Knot"}}};
// The unit of an index; an index outside the table gives km/h.
const SpeedUnit& SpeedUnitAt(int index);

struct OverlayConfig {
    // The vehicle font exists: the vehicle lines are drawn (the player creates it only when
    // "ShowEDR" is on).
    bool vehicleLines = false;
    int left = -190;  // negative: from the right edge
    int top = 10;     // negative: from the bottom, the lines then go upwards
    std::uint32_t colour = 255;
    int fontHeight = 14;
    std::string face = "Arial";
    int speedUnit = 0;
    bool fahrenheit = false;
    bool timingLines = false;
    std::uint32_t timingColour = 255;
    bool soundLines = false;
    std::uint32_t soundColour = 255;
};

// Values of the diagnostic lines.
struct OverlayDiagnostics {
    std::int64_t pts = 0;   // the channel decoder's clock (µs)
    std::int64_t apts = 0;  // channel 1's sound clock (µs)
    int fps = 0;            // pictures decoded in the last second
    int kbps = 0;           // bytes of the last second x 8 / 1024
    int gop = 0;            // pictures per group
    int videoCount = 0, videoKB = 0;
    int audioCount = 0, audioKB = 0;
    int syncMs = 0;     // the channel pacer's offset to the master clock
    int soundLead = 0;  // channel 1's sound lead (ms)
};

struct OverlayFrame {
    int width = 0;
    int height = 0;
    EngineData engine;  // frameTime 0: no engine-data record yet
    double speed = 1.0;
    std::array<int, 4> crop{};  // left, top, right, bottom
    OverlayDiagnostics diag;
};

// Fixed values of the diagnostic text.
inline constexpr int kDiagnosticFontHeight = 24;
inline constexpr int kDiagnosticX = 10;
inline constexpr int kDiagnosticY = 60;
inline constexpr std::uint32_t kSpeedLabelColour = 255;  // red
inline constexpr int kVehicleLineStep = 20;
inline constexpr int kDiagnosticLineStep = 24;
inline constexpr int kVehicleFontWeight = 900;

// The lines of the vehicle data (empty when the record's time is 0).
std::vector<std::string> VehicleLines(const EngineData& engine, int speedUnit, bool fahrenheit);
// The speed label: "" at normal speed and single steps; "16x", "-1x", "1/4x", ...
std::string SpeedLabel(double speed);
// Everything to draw on one picture.
std::vector<TextItem> BuildOverlay(const OverlayConfig& config, const OverlayFrame& frame);

}  // namespace vembra
