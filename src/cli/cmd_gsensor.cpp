// vembra2 gsensor: the G-sensor samples of a span as the strip's columns (JSON) and as a
// picture for reports (PNG).

#include <cstdio>
#include <cstdlib>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "platform/qt/GsensorPlot.h"
#include "platform/qt/QtTextPainter.h"
#include "storage/ChunkRange.h"
#include "storage/RecordList.h"
#include "vehicle/GsensorBar.h"
#include "vehicle/VehicleDataStore.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 gsensor SOURCE (--row N | --from T --to T) [--json] [--png OUT [--size WxH]]\n\n"
    "The G-sensor samples of a span, as the G-sensor strip shows them: one column per pixel, each\n"
    "with the minimum and maximum of x, y and z over its seconds (the recorder's raw units; the\n"
    "card states no g scale). At most 3800 seconds are shown from the span's start.\n"
    "  --row N    row N of 'vembra2 list SOURCE'\n"
    "  --from T --to T   a time range; T \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock, or seconds\n"
    "  --json     the columns (time, x/y/z minimum and maximum) and the span's events as JSON\n"
    "  --png OUT  a plot of the three axes over a time axis with the events marked\n"
    "  --size WxH the plot's size in pixels (default 1200x400; the strip has W - 80 columns)\n"
    "Without --json or --png a short summary is printed.\n";

constexpr int kDefaultWidth = 1200, kDefaultHeight = 400;

// Splits at the first 'x'. Width must be 160 to 8000 and height 100 to 4000, so "1600x600" passes.
// An entry with no 'x', or with a part out of range, is a usage error.
void ParseSize(const std::string& text, int& w, int& h) {
    const auto x = text.find('x');
    if (x == std::string::npos) throw UsageError("--size: expected WxH, got '" + text + "'");
    w = static_cast<int>(ParseIntArg(text.substr(0, x), "--size width", 160, 8000));
    h = static_cast<int>(ParseIntArg(text.substr(x + 1), "--size height", 100, 4000));
}

// Builds a two-element array [lo, hi] for one axis of a column.
Json Pair(int lo, int hi) {
    Json a = Json::MakeArray();
    a.Push(lo);
    a.Push(hi);
    return a;
}

// Takes exactly one positional argument (the source). Either --row or both of --from and --to are
// required, never both kinds.
int RunGsensor(const std::vector<std::string>& argv) {
    const Args args(argv, {{"--json"}, {"--row", "--from", "--to", "--png", "--size"}, 1, 1});
    const bool byRow = args.Option("--row").has_value();
    const bool byRange = args.Option("--from") || args.Option("--to");
    // Equal values catch both cases at once: both kinds given, or neither given.
    if (byRow == byRange) throw UsageError("choose --row N or --from T --to T");
    if (byRange && !(args.Option("--from") && args.Option("--to")))
        throw UsageError("--from and --to go together");
    int width = kDefaultWidth, height = kDefaultHeight;
    if (auto s = args.Option("--size")) {
        // --size is rejected without --png, since only the picture uses it.
        if (!args.Option("--png")) throw UsageError("--size applies to --png");
        ParseSize(*s, width, height);
    }

    auto source = OpenRecordingSource(args.Positional()[0], false);
    std::int64_t from = 0, to = 0;
    if (byRow) {
        // Rows are numbered from 1, as 'vembra2 list' shows them. The range check on --row keeps n
        // - 1 inside the vector.
        const auto rows = BuildRecordList(*source->index);
        if (rows.empty()) throw CommandError("no recordings on " + source->given, kExitNoRecordings);
        const auto n = args.IntOption("--row", 1, static_cast<long long>(rows.size())).value_or(1);
        const RecordRow& r = rows[static_cast<std::size_t>(n - 1)];
        // A row without both a start and an end time gives no span, so it ends with the unreadable
        // exit code.
        if (!r.start || !r.end)
            throw CommandError("row " + std::to_string(n) + " has no time", kExitUnreadable);
        from = *r.start;
        to = *r.end;
    } else {
        from = ParseRecorderTimeArg(*args.Option("--from"), "--from");
        to = ParseRecorderTimeArg(*args.Option("--to"), "--to");
        if (to < from) throw UsageError("--to lies before --from");
    }

    // The strip: one column per pixel of the plot. A sample of second t lands in slot
    // t - start - 1, so the span starts one second before the first.
    const int columns = width - kGsensorPlotLeft - kGsensorPlotRight;
    GsensorBar bar;
    // Moves the strip left by its own left margin, so its first column falls on the plot's left
    // edge.
    const int stripLeft = kGsensorPlotLeft - GsensorBar::kLeftMargin;
    bar.SetGeometry(stripLeft, 0, stripLeft + columns + GsensorBar::kLeftMargin + GsensorBar::kRightMargin,
                    height);
    // With from = 1000 and to = 1059, the span starts at 999 and lasts 60 seconds, so a sample of
    // second 1000 lands in slot 0.
    bar.SetSpan(from - 1, to - from + 1);
    std::vector<GsensorPlotEvent> events;
    std::uint64_t samples = 0;
    GsensorTriple previous;
    bool havePrevious = false;
    ForEachChunkInRange(*source->index, from, to, [&](const ChunkVisit& v) {
        const ChunkTrailer& t = *v.trailer;
        // An event code is recorded once per second. The same code in another chunk of the same
        // second is dropped, but a different code in that second is kept.
        if (const int code = t.EventType();
            code != 0 && (events.empty() || events.back().t != v.seconds || events.back().code != code))
            events.push_back({v.seconds, code});
        // The sample count stored in the record is capped at the number of G-sensor slots the
        // trailer holds.
        const int n =
            std::min<int>(t.data()[record_off::kSampleCount], static_cast<int>(trailer_off::kGsensorCount));
        for (int i = 0; i < n; ++i) {
            GsensorTriple s{static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 0)),
                            static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 1)),
                            static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 2))};
            // As playback does: an all-zero reading repeats the one before it.
            if (s == GsensorTriple{} && havePrevious) s = previous;
            previous = s;
            havePrevious = true;
            bar.AddSample(s.x, s.y, s.z, v.seconds);
            ++samples;
        }
        return true;
    });
    // Columns are built only after every sample is in. The event marks are added afterwards, onto
    // the finished columns.
    bar.BuildColumns();
    for (const auto& e : events) bar.AddMark(e.t, GsensorEventColour(e.code));

    if (auto png = args.Option("--png")) {
        // Text drawing in the plot needs the Qt painter installed first.
        if (!InstallQtTextPainter()) throw CommandError("cannot start Qt to draw the plot");
        const std::string title = "G-sensor  " + FormatRecorderTime(from) + " - " + FormatRecorderTime(to);
        std::string error;
        if (!WriteGsensorPlotPng(bar, events, title, *png, width, height, &error)) throw CommandError(error);
    }
    if (args.Flag("--json")) {
        Json cols = Json::MakeArray();
        const auto& data = bar.ColumnData();
        // Empty columns are skipped, and so are columns that repeat the second of the column
        // before them.
        for (std::size_t j = 0; j < data.size(); ++j) {
            const GsensorColumn& c = data[j];
            // A span shorter than the strip repeats a second over several columns: once is enough.
            if (c.Empty() || (j > 0 && data[j - 1].second == c.second)) continue;
            // Undoes the one-second offset of the span: a start of 999 with firstSecond 0 gives
            // time 1000.
            const std::int64_t t = bar.Start() + 1 + c.firstSecond;
            cols.Push(Json::Object{{"column", static_cast<long long>(j)},
                                   {"time", FormatRecorderTime(t)},
                                   {"seconds", static_cast<long long>(t)},
                                   {"x", Pair(c.min.x, c.max.x)},
                                   {"y", Pair(c.min.y, c.max.y)},
                                   {"z", Pair(c.min.z, c.max.z)}});
        }
        Json evs = Json::MakeArray();
        for (const auto& e : events)
            evs.Push(Json::Object{
                {"time", FormatRecorderTime(e.t)}, {"code", e.code}, {"event", EventTypeName(e.code)}});
        // "to" is taken from the bar's own span, so it states what the columns cover. For 999 and
        // 60 that is 1059, the --to given.
        std::printf("%s\n", Json(Json::Object{{"from", FormatRecorderTime(from)},
                                              {"to", FormatRecorderTime(bar.Start() + bar.Length())},
                                              {"seconds", static_cast<long long>(bar.Length())},
                                              {"units", "raw"},
                                              {"samples", static_cast<long long>(samples)},
                                              {"columns", cols},
                                              {"events", evs}})
                                .Dump()
                                .c_str());
    } else if (!args.Option("--png")) {
        std::printf("%s - %s: %llu samples, %lld s over %d columns, %zu events\n",
                    FormatRecorderTime(from).c_str(), FormatRecorderTime(to).c_str(),
                    static_cast<unsigned long long>(samples), static_cast<long long>(bar.Length()),
                    bar.Columns(), events.size());
    }
    // Checked after the output, so the JSON, summary or PNG is still produced before the run ends
    // with exit code 7.
    if (samples == 0) throw CommandError("no G-sensor samples in the span", 7);
    return 0;
}

const CommandRegistration kGsensor{{"gsensor",
                                    "the G-sensor samples of a span as strip columns (JSON) or a plot (PNG)",
                                    kUsage, RunGsensor}};

}  // namespace
}  // namespace vembra::cli
