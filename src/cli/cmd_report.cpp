// vembra2 report: an evidence report of a span as one HTML page (and a PDF), with its
// pictures and a manifest, written offline into a folder.

#include <cstdio>

#include "backup/qt/EvidenceReportFiles.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "cli/SpanArg.h"
#include "platform/qt/QtTextPainter.h"

namespace vembra::cli {
namespace {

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

// Handles the report command: the argument checks and Qt start come first, WriteEvidenceReport
// then writes everything, and the list of files it produced is printed last.
int RunReport(const std::vector<std::string>& argv) {
    // Takes the flags --json and --pdf, the value options --row, --from, --to and --out, and
    // exactly one positional SOURCE.
    const Args args(argv, {{"--json", "--pdf"}, {"--row", "--from", "--to", "--out"}, 1, 1});
    const auto out = args.Option("--out");
    // A missing or empty --out is rejected before the source is opened, so no reading is done for
    // a call that cannot write anywhere.
    if (!out || out->empty()) throw UsageError("--out DIR is required");
    auto source = OpenRecordingSource(args.Positional()[0], false);
    // Turns either --row or --from/--to into time bounds and a chunk range; the same four values
    // go into request.span below.
    const SpanArg span = ParseSpanArg(args, *source->index, source->given);
    // The text painter must be installed before WriteEvidenceReport, since the report's pictures
    // are drawn through Qt.
    if (!InstallQtTextPainter()) throw CommandError("cannot start Qt to draw the report's pictures");

    ReportRequest request;
    request.given = source->given;
    request.span = SpanBounds{span.from, span.to, span.firstChunk, span.lastChunk};
    request.row = span.row;
    request.folder = *out;
    request.pdf = args.Flag("--pdf");
    ReportOutcome outcome;
    std::string error;
    if (!WriteEvidenceReport(*source->index, request, outcome, &error)) throw CommandError(error);
    // The writer can succeed and still find no chunk in the span; that case gets the no-recordings
    // exit code, not success.
    if (outcome.chunks == 0)
        throw CommandError("no recording in the span (or none of its chunks reads valid)", kExitNoRecordings);

    if (args.Flag("--json")) {
        Json list = Json::MakeArray();
        for (const auto& f : outcome.files) list.Push(f);
        // events is cast to long long so it matches a type the Json object accepts.
        std::printf("%s\n", Json(Json::Object{{"files", list},
                                              {"sha256_span", outcome.sha256},
                                              {"chunks", outcome.chunks},
                                              {"events", static_cast<long long>(outcome.events)}})
                                .Dump()
                                .c_str());
    } else {
        // Without --json, the output is just the path of each file the report produced, one per
        // line.
        for (const auto& f : outcome.files) std::printf("%s\n", f.c_str());
    }
    return 0;
}

// Registered at static initialisation with its name, one-line summary, usage text and handler.
const CommandRegistration kReport{
    {"report", "an evidence report of a span: one HTML page (and PDF) with pictures and a manifest", kUsage,
     RunReport}};

}  // namespace
}  // namespace vembra::cli
