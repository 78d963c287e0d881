#pragma once
// Writes the evidence report of a span into a folder: the pictures (snapshots with EXIF, the
// G-sensor, speed, track and timeline plots), report.html, optionally report.pdf, and
// SHA256SUMS over all of them. Shared by the command line and the window's backup panel.
// Needs a Qt GUI application object (InstallQtTextPainter makes one when there is none).

#include <functional>
#include <string>
#include <vector>

#include "evidence/EvidenceReport.h"

namespace vembra {

struct ReportRequest {
    std::string given;  // the source as the user named it
    SpanBounds span;
    int row = 0;  // 0 when the span was given by times
    std::string folder;
    bool pdf = false;
    // Hears the share done (0..1) from the thread writing the report; false stops it while
    // the span is being read, before anything is written (later it runs to its end: files of
    // an earlier report in the folder are being replaced by then).
    std::function<bool(double)> progress;
};

struct ReportOutcome {
    std::vector<std::string> files;  // every file written, SHA256SUMS last
    std::string sha256;              // of the span's chunks
    std::size_t events = 0;
    std::uint64_t chunks = 0;  // valid chunks in the span; 0: nothing was written
    bool cancelled = false;    // stopped by the progress answer: nothing was written
};

// False with a reason when the folder or a file cannot be written; a span without a valid
// chunk writes nothing (outcome.chunks == 0, true).
bool WriteEvidenceReport(CMediumIndex& index, const ReportRequest& request, ReportOutcome& outcome,
                         std::string* error);

}  // namespace vembra
