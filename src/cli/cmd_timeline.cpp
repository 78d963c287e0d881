// vembra2 timeline: the continuity of a span per channel and the recorder's clock against
// the GPS clock.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "cli/SpanArg.h"
#include "cli/TimelineJson.h"
#include "evidence/Timeline.h"
#include "evidence/TimelineText.h"
#include "platform/qt/QtTextPainter.h"
#include "platform/qt/TimelinePlot.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 timeline SOURCE (--row N | --from T --to T) [--json] [--png OUT [--size WxH]]\n\n"
    "The continuity of the span, per channel: its pictures per second over time, every gap with\n"
    "its start, end and cause, and where the channel starts against the others. Causes:\n"
    "  damaged chunks               chunks skipped because they do not read valid\n"
    "  camera lost                  the channel's chunks announce \"no video\"\n"
    "  chunk sequence jump          chunks missing that no channel can be charged with\n"
    "  recorder clock jump forward  the recorder's clock moved ahead (or back) between two\n"
    "  recorder clock jump back     consecutive chunks\n"
    "  recorder restart             the recorder began a new recording\n"
    "Then the recorder's clock against the GPS clock (the UTC time and date of the position\n"
    "sentences): the offset at the start, its drift over the span, the zone it implies, and the\n"
    "records where the two disagree by more than a second once that offset is taken out.\n"
    "--row N: a row of 'vembra2 list' (all its chunks, whatever their times); T is recorder\n"
    "seconds or \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock. Times printed are the recorder's\n"
    "clock unless marked Z (UTC).\n"
    "--png OUT draws it for reports (default size 1200x(120 per channel + 160)).\n"
    "Exit codes: 0 done, 2 wrong arguments, 3 cannot open, 4 not a recorder card, 5 unreadable,\n"
    "6 no recording in the span.\n";

// Splits the text at the first 'x'. The width must lie in 320 to 8000 and the height in 200 to
// 8000, so "1600x900" gives 1600 and 900. Text without an 'x' is a usage error.
void ParseSize(const std::string& text, int& w, int& h) {
    const auto x = text.find('x');
    if (x == std::string::npos) throw UsageError("--size: '" + text + "' is not WxH");
    w = static_cast<int>(ParseIntArg(text.substr(0, x), "--size", 320, 8000));
    h = static_cast<int>(ParseIntArg(text.substr(x + 1), "--size", 200, 8000));
}

int RunTimeline(const std::vector<std::string>& argv) {
    // Takes the flag --json, the value options --row, --from, --to, --png and --size, and exactly
    // one positional SOURCE.
    const Args args(argv, {{"--json"}, {"--row", "--from", "--to", "--png", "--size"}, 1, 1});
    // --size without --png is refused before the source is opened.
    if (args.Option("--size") && !args.Option("--png")) throw UsageError("--size applies to --png");
    auto source = OpenRecordingSource(args.Positional()[0], false);
    const SpanArg span = ParseSpanArg(args, *source->index, source->given);
    // The timeline is built over the same four bounds that ParseSpanArg produced.
    const Timeline tl =
        BuildTimeline(*source->index, SpanBounds{span.from, span.to, span.firstChunk, span.lastChunk});
    // A span with no valid chunk is the no-recordings case (exit code 6), checked before any
    // output.
    if (tl.chunks == 0)
        throw CommandError("no recording in the span (or none of its chunks reads valid)", kExitNoRecordings);

    if (auto png = args.Option("--png")) {
        // The default height grows with the channel count: 4 channels give 120 * 4 + 160 = 640, so
        // the picture is 1200x640. --size replaces both values.
        int width = 1200, height = 120 * static_cast<int>(tl.channels.size()) + 160;
        if (auto s = args.Option("--size")) ParseSize(*s, width, height);
        // Qt is started only when a PNG is wanted.
        if (!InstallQtTextPainter()) throw CommandError("cannot start Qt to draw the timeline");
        std::string error;
        // The title's times are on the recorder's clock, matching what the text output prints.
        const std::string title = "Timeline  " + FormatRecorderTime(tl.from) + " - " +
                                  FormatRecorderTime(tl.to) + " (recorder clock)";
        // The PNG is written before anything goes to stdout, so a failed write exits with no text
        // or JSON printed.
        if (!WriteTimelinePng(tl, title, *png, width, height, &error)) throw CommandError(error);
    }
    // The text or JSON is printed whether or not a PNG was also drawn.
    if (args.Flag("--json"))
        std::printf("%s\n", TimelineJson(tl).Dump().c_str());
    else
        std::printf("%s", TimelineText(tl).c_str());
    return 0;
}

const CommandRegistration kTimeline{
    {"timeline", "continuity of a span per channel (gaps and causes) and the recorder's clock against GPS",
     kUsage, RunTimeline}};

}  // namespace
}  // namespace vembra::cli
