/*
 * Turns a frame's engine data, timing diagnostics and playback speed into positioned text items
 * for the video overlay. BuildOverlay places three groups: vehicle lines at the configured corner,
 * diagnostic lines from a fixed position, and a speed label near the crop's lower-left. A negative
 * coordinate counts from the right or bottom edge, and then the lines stack upward. VehicleLines
 * and SpeedLabel give the texts; an empty result adds no items.
 */
#include "vehicle/Overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pipeline/PlaybackState.h"

namespace vembra {

namespace {

// Pictures of at least this size get the speed label further in from the corner.
constexpr int kLargeWidth = 640;
constexpr int kLargeHeight = 480;
// The diagnostic lines begin this far below the diagnostic position.
constexpr int kDiagnosticFirstLine = 40;

// Output is cut to 255 characters; an encoding error gives an empty string.
template <typename... A>
std::string Format(const char* format, A... args) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0) return {};
    return std::string(buffer, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buffer) - 1)));
}

}  // namespace

// An index out of range falls back to the first unit.
const SpeedUnit& SpeedUnitAt(int index) {
    if (index < 0 || index >= static_cast<int>(kSpeedUnits.size())) index = 0;
    return kSpeedUnits[static_cast<std::size_t>(index)];
}

// A frame time of 0 means no engine data, so there are no lines. Fahrenheit uses integer
// arithmetic: 21 gives 21*9/5 = 37, plus 32 is 69.
std::vector<std::string> VehicleLines(const EngineData& e, int speedUnit, bool fahrenheit) {
    std::vector<std::string> lines;
    if (e.frameTime == 0) return lines;
    const SpeedUnit& unit = SpeedUnitAt(speedUnit);
    const int temperature = fahrenheit ? e.temperature * 9 / 5 + 32 : e.temperature;
    lines.push_back(Format("Speed: %3.1f %s", e.speed * unit.factor, unit.text));
    lines.push_back(Format("RPM: %4d", e.engineSpeed));
    lines.push_back(Format("Engine Loading: %2d%%", e.engineLoad));
    lines.push_back(Format("Battery Voltage: %2.1f V", e.batteryVolts));
    lines.push_back(Format("Engine Temperature: %2d %c", temperature, fahrenheit ? 'F' : 'C'));
    lines.push_back(Format("Throttle Position: %2d%%", e.throttle));
    if ((e.status & engine_status::kEmergencyBraking) != 0) lines.emplace_back("Emergency Braking");
    return lines;
}

// 1.0 and step speeds get no label. 4 gives "4x" and −1 gives "-1x". Other negatives use their
// magnitude with a minus sign: −2 gives "-2x" and −0.5 gives "-1/2x". Below 1, ratio equals
// 1/magnitude truncated, so 0.25 gives "1/4x" and 0.3 gives "1/3x"; it is capped at 1e9. A zero or
// non-finite magnitude gives none.
std::string SpeedLabel(double speed) {
    if (speed == 1.0 || IsStepSpeed(speed)) return {};
    if (speed >= 1.0 || speed == -1.0) return Format("%0.0fx", speed);
    // Backward play faster or slower than normal gets the label of its magnitude with a
    // minus sign (the ratio of a negative speed has no logarithm); a stopped clock none.
    const double magnitude = std::fabs(speed);
    if (!(magnitude > 0) || !std::isfinite(magnitude)) return {};
    const std::string sign = speed < 0 ? "-" : "";
    if (magnitude >= 1.0) return sign + Format("%0.0fx", magnitude);
    const double ratio = std::pow(2.0, std::log2(1.0 / magnitude));
    return sign + Format("1/%dx", static_cast<int>(std::min(ratio, 1e9)));
}

std::vector<TextItem> BuildOverlay(const OverlayConfig& config, const OverlayFrame& frame) {
    std::vector<TextItem> items;
    const int w = frame.width, h = frame.height;

    if (config.vehicleLines) {
        const TextFont font{config.face, config.fontHeight, kVehicleFontWeight};
        // top −20 with a height of 480 gives y 460, and each further line moves up by
        // kVehicleLineStep.
        const int x = config.left < 0 ? config.left + w : config.left;
        int y = config.top < 0 ? config.top + h : config.top;
        const int step = config.top < 0 ? -kVehicleLineStep : kVehicleLineStep;
        for (std::string& line : VehicleLines(frame.engine, config.speedUnit, config.fahrenheit)) {
            items.push_back({x, y, std::move(line), font, config.colour});
            y += step;
        }
    }

    const TextFont diagnosticFont{"", kDiagnosticFontHeight, 400};
    const int x = kDiagnosticX < 0 ? kDiagnosticX + w : kDiagnosticX;
    int y = (kDiagnosticY < 0 ? kDiagnosticY + h : kDiagnosticY) + kDiagnosticFirstLine;
    const int step = kDiagnosticY < 0 ? -kDiagnosticLineStep : kDiagnosticLineStep;
    const OverlayDiagnostics& d = frame.diag;
    // One y is shared, so the sound lines continue below (or above) the timing lines rather than
    // restarting.
    auto line = [&](std::string text, std::uint32_t colour) {
        items.push_back({x, y, std::move(text), diagnosticFont, colour});
        y += step;
    };
    if (config.timingLines) {
        line(Format(" pts = %lld Apts =%lld", static_cast<long long>(d.pts), static_cast<long long>(d.apts)),
             config.timingColour);
        line(Format("fps: %2d, bps: %4d kbps, P/I: %2d", d.fps, d.kbps, d.gop), config.timingColour);
        line(Format("video: q = %2d, c = %4d KB", d.videoCount, d.videoKB), config.timingColour);
        line(Format("audio: q = %2d, c = %4d KB", d.audioCount, d.audioKB), config.timingColour);
    }
    if (config.soundLines) {
        line(Format("music Synchronous: %d ms ", d.syncMs), config.soundColour);
        line(Format("m_musicWait : %d ", d.soundLead), config.soundColour);
    }

    std::string label = SpeedLabel(frame.speed);
    if (!label.empty()) {
        // Pictures of at least 640×480 put the label 42 right of crop[0] and 32 above h plus
        // crop[3]; smaller ones use 30 and 38.
        const bool large = w >= kLargeWidth && h >= kLargeHeight;
        const int lx = frame.crop[0] + (large ? 42 : 30);
        const int ly = h + frame.crop[3] - (large ? 32 : 38);
        items.push_back({lx, ly, std::move(label), diagnosticFont, kSpeedLabelColour});
    }
    return items;
}

}  // namespace vembra
