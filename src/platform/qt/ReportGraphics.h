#pragma once
// Pictures and the PDF of the evidence report, drawn with Qt's painter offscreen (library
// vembra_qttext); this header stays free of Qt.

#include <string>
#include <vector>

#include "evidence/EvidenceReport.h"

namespace vembra {

// Speed over the recorder's clock from the position fixes, events as vertical lines.
bool WriteSpeedPng(const ReportData& data, const std::string& path, int width, int height,
                   std::string* error);
// The track on a plain background (no map tiles), north up, start and end marked, events
// where they happened, a scale bar.
bool WriteTrackPng(const ReportData& data, const std::string& path, int width, int height,
                   std::string* error);
// The page as a PDF (QPdfWriter, A4): its pictures are read from folder.
bool WriteReportPdf(const std::string& html, const std::string& folder, const std::string& path,
                    const std::string& title, std::string* error);

}  // namespace vembra
