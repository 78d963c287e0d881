#pragma once
// A picture of a span's timeline for reports: per channel the pictures per second over the
// recorder's clock with its gaps shaded by cause, and below them the recorder's clock against
// the GPS clock. Drawn with Qt's painter (library vembra_qttext); this header stays free of Qt.

#include <string>

#include "evidence/Timeline.h"

namespace vembra {

// Writes a width x height PNG. False with a reason when the file cannot be written.
bool WriteTimelinePng(const Timeline& timeline, const std::string& title, const std::string& path, int width,
                      int height, std::string* error);

}  // namespace vembra
