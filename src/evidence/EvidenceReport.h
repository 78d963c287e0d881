#pragma once
// The evidence report of a span: what the source is (card id, header, format time, the
// SHA-256 of the span's chunks), the span on the recorder's clock and in GPS UTC with the
// zone, its events, pictures of every channel, the G-sensor samples, the speed profile, the
// track, the timeline, and a manifest of the report's files. This part gathers the data and
// writes the HTML page; the pictures of plots are drawn by the Qt layer. Works offline: the
// page refers to nothing but the files beside it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "evidence/Timeline.h"
#include "export/SnapshotFile.h"

namespace vembra {

class CMediumIndex;

struct ReportEvent {
    std::uint32_t chunk = 0;
    std::int64_t time = 0;  // recorder seconds
    int channel = 0;        // 0-based
    int type = 0;           // event type code
    bool protect = false;
};

struct ReportFix {
    std::int64_t time = 0;  // recorder seconds
    double utc = -1;        // the sentence's UTC, -1 when it has none
    double latitude = 0, longitude = 0, speedKmh = 0;
};

struct ReportSample {
    std::int64_t time = 0;
    int x = 0, y = 0, z = 0;
};

struct ReportSource {
    std::string given;  // as the user named it
    std::string kind;   // "recorder card", "backup file", ...
    std::vector<std::uint32_t> cardIds;
    bool hasHeader = false;
    std::uint16_t blockCount = 0;
    std::optional<std::int64_t> formatTime;  // recorder seconds
    std::string headerHex;                   // the header as held, first 20 bytes
};

struct ReportData {
    ReportSource source;
    int row = 0;  // 0: given by times
    Timeline timeline;
    std::vector<ReportEvent> events;
    std::vector<ReportFix> fixes;
    std::vector<ReportSample> samples;
    std::int64_t pictureTime = 0;  // the moment of the snapshots: the first event, else the start
};

// Walks the span once and gathers everything but the pictures. `progress`, when given, hears
// the share of the span's chunks walked (0..1) and stops the walk by answering false; then
// *stopped is set and what was gathered is incomplete.
ReportData GatherReport(CMediumIndex& index, const SpanBounds& span,
                        const std::function<bool(double)>& progress = {}, bool* stopped = nullptr);

// A file of the report with what the page says about it.
struct ReportFile {
    std::string name;  // in the report's folder
    std::string caption;
    std::string sha256;
};

struct ReportPictures {
    std::vector<ReportFile> snapshots;  // one per channel with a picture
    std::optional<ReportFile> gsensor, speed, track, timeline;
};

// The page. generated: the computer's UTC time of writing, shown as such.
std::string RenderReportHtml(const ReportData& data, const ReportPictures& pictures,
                             const std::string& generated);

}  // namespace vembra
