#pragma once
// The main window's arithmetic, kept free of widgets so it can be checked on its own: the
// speed index, the three volume scales, the G-sensor history rule and the channel layouts.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vembra::ui {

// Milliseconds of the monotonic clock: the tick the window's hold and repeat rules count in.
inline std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Speed index: 0..12 into the ladder 1/32 .. 32, 6 = normal, -1 = playing backwards.
inline constexpr int kSpeedIndexNormal = 6;
inline constexpr int kSpeedIndexMax = 12;
inline constexpr int kSpeedIndexBackward = -1;
inline constexpr std::array<double, kSpeedIndexMax + 1> kSpeedTable = {
    1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4, 8, 16, 24, 32};
inline constexpr int ClampSpeedIndex(int i) {
    return std::clamp(i, 0, kSpeedIndexMax);
}
// Playing backwards has a ladder of its own, a part of the forward one run the other way:
// -1/4 .. -4 (index 4..8 of the table, negated). Faster backward play would decode more
// pictures than a card's eight channels allow, since every picture of a GOP is decoded.
inline constexpr int kBackwardIndexMin = 4;
inline constexpr int kBackwardIndexMax = 8;
inline constexpr int ClampBackwardIndex(int i) {
    return std::clamp(i, kBackwardIndexMin, kBackwardIndexMax);
}
// The speed as the window shows it: "1x", "8x", "1/4x", and backwards "-1x", "-1/2x".
inline std::string SpeedLabel(double speed) {
    const double a = std::fabs(speed);
    const std::string sign = speed < 0 ? "-" : "";
    if (a >= 1) return sign + std::to_string(std::lround(a)) + "x";
    if (a <= 0) return "0x";
    return sign + "1/" + std::to_string(std::lround(1 / a)) + "x";
}

// ---- Volume, in hundredths of a decibel for the engine.
inline constexpr int kVolumeLevelMax = 27;
// The level slider and "Min"/"Max": level 27 is full volume, each step 1.6 dB.
inline constexpr int VolumeOfLevel(int level) {
    return std::min(std::clamp(level, 0, kVolumeLevelMax), kVolumeLevelMax) * 160 - 4320;
}
// The volume slider: its value is whole decibels below full volume.
inline constexpr int VolumeOfDecibels(int value) {
    return value * -100;
}
// The volume slider and the level wedge show the same volume: the slider's decibels below
// full volume for a level (1.6 dB a step), and the level nearest to a slider value.
inline int DecibelsOfLevel(int level) {
    return static_cast<int>(std::lround((kVolumeLevelMax - std::clamp(level, 0, kVolumeLevelMax)) * 1.6));
}
inline int LevelOfDecibels(int decibels) {
    return std::clamp(kVolumeLevelMax - static_cast<int>(std::lround(decibels / 1.6)), 0, kVolumeLevelMax);
}
// The volume panel's 0..100 slider; 0 is quieter than the 1 step would be.
inline constexpr int VolumeOfPanel(int value) {
    const int v = std::clamp(value, 0, 100);
    return v == 0 ? -2700 : v * 25 - 2500;
}

// ---- G-sensor history: samples whose any axis exceeds this magnitude are stored as zeros.
inline constexpr int kGsensorSampleLimit = 512;
// Left margin of the curve in each size mode; the history holds at most width - margin - 20.
inline constexpr std::array<int, 3> kGsensorCurveMargin = {55, 43, 32};
struct GsensorSample {
    std::int16_t x = 0, y = 0, z = 0;
    bool operator==(const GsensorSample&) const = default;
};
inline std::size_t GsensorHistoryCapacity(int curveWidth, int mode) {
    const int n = curveWidth - kGsensorCurveMargin[static_cast<std::size_t>(std::clamp(mode, 0, 2))] - 20;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}
inline void AppendGsensorSample(std::vector<GsensorSample>& history, GsensorSample s, std::size_t capacity) {
    if (std::abs(s.x) > kGsensorSampleLimit || std::abs(s.y) > kGsensorSampleLimit ||
        std::abs(s.z) > kGsensorSampleLimit)
        s = {};
    history.push_back(s);
    while (history.size() > capacity && !history.empty()) history.erase(history.begin());
}
// The curve and the gauges are redrawn at most this often however fast records arrive.
inline constexpr int kGaugeRedrawMs = 150;

// ---- Timing of the window's reactions.
inline constexpr int kHoldAfterSelectMs = 500;  // selecting a row
inline constexpr int kHoldAfterPlayMs = 200;    // a successful play
inline constexpr int kChannelCheckDelayMs = 3000;
inline constexpr int kRepeatFirstMs = 1200;  // auto-repeat of a held step button
inline constexpr double kRepeatFactor = 0.8;
inline constexpr int kRepeatFastestMs = 60;
inline constexpr int kSeekStepSeconds = 10;  // Left / Right keys

// ---- Channel layouts: cells of a video area, as large as the area allows.
struct CellRect {
    int x = 0, y = 0, w = 0, h = 0;
};
// Layout 1: the whole area; 4: a 2 x 2 grid; 8: a 3 x 3 grid whose ninth cell is the map's.
// The grid is centred in the area and each cell keeps 16:9 as far as the area allows.
inline std::vector<CellRect> LayoutCells(int layout, int areaW, int areaH) {
    const int cols = layout >= 8 ? 3 : layout >= 4 ? 2 : 1;
    const int count = layout >= 8 ? 9 : layout >= 4 ? 4 : 1;
    int cw = areaW / cols, ch = areaH / cols;
    // Shrink one side so cells are 16:9: the picture then fills them without bars.
    if (cw * 9 > ch * 16)
        cw = ch * 16 / 9;
    else
        ch = cw * 9 / 16;
    const int x0 = (areaW - cw * cols) / 2, y0 = (areaH - ch * cols) / 2;
    std::vector<CellRect> cells;
    for (int i = 0; i < count; ++i) cells.push_back({x0 + (i % cols) * cw, y0 + (i / cols) * ch, cw, ch});
    return cells;
}

}  // namespace vembra::ui
