// vembra2 report: an evidence report of a span as one HTML page (and a PDF), with its
// pictures and a manifest, written offline into a folder.

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "backup/Snapshot.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "cli/SpanArg.h"
#include "evidence/EvidenceReport.h"
#include "export/Sha256Manifest.h"
#include "export/SnapshotInfo.h"
#include "platform/qt/GsensorPlot.h"
#include "platform/qt/QtTextPainter.h"
#include "platform/qt/ReportGraphics.h"
#include "platform/qt/TimelinePlot.h"
#include "storage/CivilTime.h"
#include "vehicle/GsensorBar.h"

namespace vembra::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "usage: vembra2 report SOURCE (--row N | --from T --to T) --out DIR [--pdf] [--json]\n\n"
    "Writes an evidence report of the span into DIR (created when missing; files of an earlier\n"
    "report there are replaced): report.html, one page that refers only to the files beside it:\n"
    "  the source's identity (card id, card header, format time, SHA-256 of the span's chunks),\n"
    "  the span on the recorder's clock and in GPS UTC with the zone, the events, a picture of\n"
    "  every channel at the first event (or the start) as snapshot-chN.jpg, the G-sensor plot\n"
    "  (gsensor.png), the speed profile (speed.png), the track on a plain background (track.png),\n"
    "  the timeline (timeline.png and its text) and the SHA-256 of every picture;\n"
    "--pdf also report.pdf, the same page on A4.\n"
    "SHA256SUMS in DIR lists every file of the report ('vembra2 verify DIR' checks it).\n"
    "Needs no network. T is recorder seconds or \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock.\n";

std::string Hash(const fs::path& file) {
    const auto h = Sha256OfFile(file.string());
    if (!h) throw CommandError("cannot read back " + file.string());
    return *h;
}

std::string NowUtc() {
    return FormatUtc(static_cast<std::int64_t>(std::time(nullptr)), "%Y-%m-%dT%H:%M:%SZ") +
           " (this computer's clock)";
}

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

// Writes the page under a temporary name and renames it, so that no half page is left.
void WriteText(const fs::path& path, const std::string& text) {
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(part, ec);
            throw CommandError("cannot write " + path.string());
        }
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    if (ec) throw CommandError("cannot write " + path.string() + ": " + ec.message());
}

int RunReport(const std::vector<std::string>& argv) {
    const Args args(argv, {{"--json", "--pdf"}, {"--row", "--from", "--to", "--out"}, 1, 1});
    const auto outArg = args.Option("--out");
    if (!outArg || outArg->empty()) throw UsageError("--out DIR is required");
    auto source = OpenRecordingSource(args.Positional()[0], false);
    const SpanArg span = ParseSpanArg(args, *source->index, source->given);
    const fs::path dir = fs::absolute(*outArg);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw CommandError("cannot create the folder " + dir.string());

    ReportData data =
        GatherReport(*source->index, SpanBounds{span.from, span.to, span.firstChunk, span.lastChunk});
    if (data.timeline.chunks == 0) throw CommandError("no chunk of the span reads valid", kExitNoRecordings);
    data.source.given = source->given;
    data.row = span.row;
    if (!InstallQtTextPainter()) throw CommandError("cannot start Qt to draw the report's pictures");

    ReportPictures pics;
    std::vector<std::string> files;
    auto add = [&](const std::string& name, const std::string& caption) {
        files.push_back((dir / name).string());
        return ReportFile{name, caption, Hash(dir / name)};
    };
    const SnapshotMoment moment = GrabPictures(*source->index, data.pictureTime, 0xFF);
    for (int c = 0; c < 8; ++c) {
        const auto& picture = moment.pictures[static_cast<std::size_t>(c)];
        if (!picture) continue;
        const std::string name = "snapshot-ch" + std::to_string(c + 1) + ".jpg";
        const SnapshotInfo info = SnapshotInfoFromPosition(
            moment.positionText, c, data.pictureTime,
            data.source.cardIds.empty() ? std::nullopt
                                        : std::optional<std::uint32_t>(data.source.cardIds.front()));
        if (!SaveJpeg((dir / name).string(), *picture) || !AddExifToJpeg((dir / name).string(), info))
            throw CommandError("cannot write " + (dir / name).string());
        pics.snapshots.push_back(add(name, "Channel " + std::to_string(c + 1) + " at " +
                                               FormatRecorderTime(data.pictureTime) + " (recorder clock)"));
    }
    std::string error;
    if (!data.samples.empty()) {
        if (!WriteGsensor(data, dir / "gsensor.png", &error)) throw CommandError(error);
        pics.gsensor = add("gsensor.png", "G-sensor samples, events marked");
    }
    if (!data.fixes.empty()) {
        if (!WriteSpeedPng(data, (dir / "speed.png").string(), 1200, 260, &error)) throw CommandError(error);
        pics.speed = add("speed.png", "Speed from the position sentences");
        if (!WriteTrackPng(data, (dir / "track.png").string(), 800, 600, &error)) throw CommandError(error);
        pics.track = add("track.png", "Track, north up, plain background");
    }
    const int tlHeight = 120 * static_cast<int>(data.timeline.channels.size()) + 160;
    if (!WriteTimelinePng(data.timeline, "Timeline (recorder clock)", (dir / "timeline.png").string(), 1200,
                          tlHeight, &error))
        throw CommandError(error);
    pics.timeline =
        add("timeline.png", "Pictures per second and gaps per channel; recorder clock against GPS");

    const std::string html = RenderReportHtml(data, pics, NowUtc());
    WriteText(dir / "report.html", html);
    files.push_back((dir / "report.html").string());
    if (args.Flag("--pdf")) {
        const std::string title = "Evidence report " + FormatRecorderTime(data.timeline.from) + " - " +
                                  FormatRecorderTime(data.timeline.to);
        if (!WriteReportPdf(html, dir.string(), (dir / "report.pdf").string(), title, &error))
            throw CommandError(error);
        files.push_back((dir / "report.pdf").string());
    }
    if (!UpdateSha256Manifest(files, &error)) throw CommandError("report written, but " + error);
    files.push_back((dir / "SHA256SUMS").string());

    if (args.Flag("--json")) {
        Json list = Json::MakeArray();
        for (const auto& f : files) list.Push(f);
        std::printf("%s\n", Json(Json::Object{{"folder", dir.string()},
                                              {"files", list},
                                              {"sha256_span", data.timeline.sha256},
                                              {"events", static_cast<long long>(data.events.size())}})
                                .Dump()
                                .c_str());
    } else {
        for (const auto& f : files) std::printf("%s\n", f.c_str());
    }
    return 0;
}

const CommandRegistration kReport{
    {"report", "an evidence report of a span: one HTML page (and PDF) with pictures and a manifest", kUsage,
     RunReport}};

}  // namespace
}  // namespace vembra::cli
