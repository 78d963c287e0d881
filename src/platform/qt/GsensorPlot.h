#pragma once
// A picture of a span's G-sensor samples for reports: the three axes' envelopes per column,
// a time axis on the recorder's clock, the raw values on the left, the span's events as
// coloured lines. Drawn with Qt's painter on an image (library vembra_qttext); this header
// stays free of Qt so the command line can include it.

#include <cstdint>
#include <string>
#include <vector>

#include "vehicle/GsensorBar.h"

namespace vembra {

struct GsensorPlotEvent {
    std::int64_t t = 0;  // recorder seconds
    int code = 0;        // event type of the data record
};

// The plot area's left edge and right margin: the strip's columns are plot width - both.
inline constexpr int kGsensorPlotLeft = 64;
inline constexpr int kGsensorPlotRight = 16;

// Writes a width x height PNG of the bar's columns (the bar's span and columns must be set
// up for width - kGsensorPlotLeft - kGsensorPlotRight columns). False with a reason when the
// file cannot be written.
bool WriteGsensorPlotPng(const GsensorBar& bar, const std::vector<GsensorPlotEvent>& events,
                         const std::string& title, const std::string& path, int width, int height,
                         std::string* error);

}  // namespace vembra
