/*
 * Writes an evidence report folder for a span read from a medium index. GatherReport reads the
 * span while its progress is scaled into the first 90 percent. Then the per-channel snapshots and
 * the G-sensor, speed, track and timeline plots are written, each hashed as it is added. The HTML
 * page, an optional PDF and a SHA-256 manifest over every listed file follow. Helpers signal
 * failure by throwing Failure, which WriteEvidenceReport catches in one place and turns into a
 * false return with the message. A cancel during reading removes a folder that the call created
 * and returns true.
 */
#include "backup/qt/EvidenceReportFiles.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "backup/Snapshot.h"
#include "export/Sha256Manifest.h"
#include "export/SnapshotInfo.h"
#include "platform/qt/GsensorPlot.h"
#include "platform/qt/ReportGraphics.h"
#include "platform/qt/TimelinePlot.h"
#include "storage/CivilTime.h"
#include "vehicle/GsensorBar.h"

namespace vembra {

namespace {

namespace fs = std::filesystem;

// Thrown by the helpers and caught only in WriteEvidenceReport; what becomes the text given back
// through error.
struct Failure {
    std::string what;
};

// The file is read back after it is written, so one that cannot be read again fails the whole
// report.
std::string Hash(const fs::path& file) {
    const auto h = Sha256OfFile(file.string());
    if (!h) throw Failure{"cannot read back " + file.string()};
    return *h;
}

std::string NowUtc() {
    return FormatUtc(static_cast<std::int64_t>(std::time(nullptr)), "%Y-%m-%dT%H:%M:%SZ") +
           " (this computer's clock)";
}

// The strip starts GsensorBar::kLeftMargin before the plot's left edge, so its columns line up
// with the plot's drawable width. The span starts one unit before timeline.from and is at least
// one unit long: from 100 and to 160 give SetSpan(99, 61), while a to of 90 is raised to 100 and
// gives SetSpan(99, 1).
bool WriteGsensor(const ReportData& d, const fs::path& path, std::string* error) {
    constexpr int width = 1200, height = 300;
    const int columns = width - kGsensorPlotLeft - kGsensorPlotRight;
    GsensorBar bar;
    const int stripLeft = kGsensorPlotLeft - GsensorBar::kLeftMargin;
    bar.SetGeometry(stripLeft, 0, stripLeft + columns + GsensorBar::kLeftMargin + GsensorBar::kRightMargin,
                    height);
    const std::int64_t from = d.timeline.from, to = std::max(d.timeline.to, d.timeline.from);
    bar.SetSpan(from - 1, to - from + 1);
    for (const ReportSample& s : d.samples) bar.AddSample(s.x, s.y, s.z, s.time);
    bar.BuildColumns();
    std::vector<GsensorPlotEvent> events;
    for (const ReportEvent& e : d.events) {
        events.push_back({e.time, e.type});
        bar.AddMark(e.time, GsensorEventColour(e.type));
    }
    return WriteGsensorPlotPng(bar, events, "G-sensor (raw units) over the recorder's clock", path.string(),
                               width, height, error);
}

// The page under a temporary name, renamed when whole, so that no half page is left.
void WriteText(const fs::path& path, const std::string& text) {
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // The flush makes buffered write errors show in the stream state before the check; on
        // failure the partial .part file is removed before throwing.
        if (!out) {
            std::error_code ec;
            fs::remove(part, ec);
            throw Failure{"cannot write " + path.string()};
        }
    }
    std::error_code ec;
    // The rename replaces a report.html left by an earlier run in the same folder.
    fs::rename(part, path, ec);
    if (ec) throw Failure{"cannot write " + path.string() + ": " + ec.message()};
}

std::string Time(std::int64_t t) {
    return FormatUtc(t);
}

}  // namespace

bool WriteEvidenceReport(CMediumIndex& index, const ReportRequest& request, ReportOutcome& outcome,
                         std::string* error) {
    outcome = ReportOutcome{};
    try {
        const fs::path dir = fs::absolute(request.folder);
        std::error_code ec;
        // Taken before create_directories, so that a cancel removes only a folder this call made,
        // never one that already existed.
        const bool existed = fs::exists(dir, ec);
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir)) throw Failure{"cannot create the folder " + dir.string()};

        // Reading the span is the long part: 0.9 of the progress.
        constexpr double kReadShare = 0.9;
        bool stopped = false;
        // Scales the reading progress into 0..0.9 and passes on the callback's answer; with no
        // callback, reading never stops.
        const auto reading = [&](double f) { return !request.progress || request.progress(f * kReadShare); };
        ReportData data = GatherReport(index, request.span, reading, &stopped);
        if (stopped) {
            // Nothing was written: a folder made for the report goes again.
            if (!existed) fs::remove(dir, ec);
            outcome.cancelled = true;
            return true;
        }
        outcome.chunks = data.timeline.chunks;
        outcome.sha256 = data.timeline.sha256;
        outcome.events = data.events.size();
        // A span without a valid chunk returns true with outcome.files empty and nothing written.
        if (data.timeline.chunks == 0) return true;
        data.source.given = request.given;
        data.row = request.row;

        ReportPictures pics;
        // add runs only after its file is written: it lists the full path in outcome.files and
        // returns the caption with the file's hash, so files keep the order of writing.
        auto add = [&](const std::string& name, const std::string& caption) {
            outcome.files.push_back((dir / name).string());
            return ReportFile{name, caption, Hash(dir / name)};
        };
        // 0xFF asks for all eight channels; channels with no picture at that time are skipped, so
        // zero to eight snapshots may be written.
        const SnapshotMoment moment = GrabPictures(index, data.pictureTime, 0xFF);
        for (int c = 0; c < 8; ++c) {
            const auto& picture = moment.pictures[static_cast<std::size_t>(c)];
            if (!picture) continue;
            const std::string name = "snapshot-ch" + std::to_string(c + 1) + ".jpg";
            // The first card id of the source, when there is one, goes into the snapshot's EXIF
            // data with the position text and the time.
            const SnapshotInfo info = SnapshotInfoFromPosition(
                moment.positionText, c, data.pictureTime,
                data.source.cardIds.empty() ? std::nullopt
                                            : std::optional<std::uint32_t>(data.source.cardIds.front()));
            if (!SaveJpeg((dir / name).string(), *picture) || !AddExifToJpeg((dir / name).string(), info))
                throw Failure{"cannot write " + (dir / name).string()};
            pics.snapshots.push_back(add(name, "Channel " + std::to_string(c + 1) + " at " +
                                                   Time(data.pictureTime) + " (recorder clock)"));
        }
        std::string why;
        if (!data.samples.empty()) {
            if (!WriteGsensor(data, dir / "gsensor.png", &why)) throw Failure{why};
            pics.gsensor = add("gsensor.png", "G-sensor samples, events marked");
        }
        if (!data.fixes.empty()) {
            if (!WriteSpeedPng(data, (dir / "speed.png").string(), 1200, 260, &why)) throw Failure{why};
            pics.speed = add("speed.png", "Speed from the position sentences");
            if (!WriteTrackPng(data, (dir / "track.png").string(), 800, 600, &why)) throw Failure{why};
            pics.track = add("track.png", "Track, north up, plain background");
        }
        // The timeline's height grows by 120 pixels per channel over a base of 160: four channels
        // give 640.
        const int tlHeight = 120 * static_cast<int>(data.timeline.channels.size()) + 160;
        if (!WriteTimelinePng(data.timeline, "Timeline (recorder clock)", (dir / "timeline.png").string(),
                              1200, tlHeight, &why))
            throw Failure{why};
        pics.timeline =
            add("timeline.png", "Pictures per second and gaps per channel; recorder clock against GPS");

        const std::string html = RenderReportHtml(data, pics, NowUtc());
        WriteText(dir / "report.html", html);
        outcome.files.push_back((dir / "report.html").string());
        if (request.pdf) {
            const std::string title =
                "Evidence report " + Time(data.timeline.from) + " - " + Time(data.timeline.to);
            if (!WriteReportPdf(html, dir.string(), (dir / "report.pdf").string(), title, &why))
                throw Failure{why};
            outcome.files.push_back((dir / "report.pdf").string());
        }
        // The manifest covers every file listed so far; a failure here leaves the report files in
        // place without their sums. SHA256SUMS itself is listed last.
        if (!UpdateSha256Manifest(outcome.files, &why)) throw Failure{"report written, but " + why};
        outcome.files.push_back((dir / "SHA256SUMS").string());
        // Progress reaches 1.0 only on success; the step from 0.9 covers all the writing.
        if (request.progress) request.progress(1.0);
        return true;
    } catch (const Failure& f) {
        if (error) *error = f.what;
        return false;
    }
}

}  // namespace vembra
