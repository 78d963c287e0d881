// vembra2 track: one self-contained, offline HTML page of a track (a span of a recording, or a
// trip log) that anyone can open in a browser and attach to a report.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "eventlog/CEventLog.h"
#include "storage/ChunkRange.h"
#include "storage/RecordList.h"
#include "vehicle/MapModel.h"
#include "vehicle/MapPage.h"
#include "vehicle/PositionSentence.h"
#include "vehicle/VehicleDataStore.h"
#include "vehicle/export/TrackFiles.h"

namespace vembra::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "usage: vembra2 track (SOURCE [--row N | --from T --to T] | TRIP.log) --html OUT.html [--json]\n\n"
    "Writes one page that shows the track on a map when opened in a browser, offline too: the\n"
    "map library and the page are inside the file, only the map tiles come from the tile server\n"
    "(\"MapTileUrl\" in Config.ini; without a network the track draws on a plain background). The\n"
    "page holds the track (broken where two positions lie more than 50 s apart), direction arrows,\n"
    "Start and End, the events, and the time of each piece of the track shown on a click.\n"
    "  SOURCE      a card, card image, .sd, .ts or .idx; the whole of it without --row / --from\n"
    "  --row N     row N of 'vembra2 list SOURCE'\n"
    "  T           \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock, or recorder seconds\n"
    "  TRIP.log    a recorder's event log (trip log) database\n";

// When EventTypeName gives the generic "Event", the type number is appended (type 9 becomes "Event
// 9"), so different types are not merged by AddEvent's text comparison.
std::string EventName(int type) {
    const std::string name = EventTypeName(type);
    return name == "Event" ? name + " " + std::to_string(type) : name;
}

// Checks the last four characters ignoring case, so "TRIP.LOG" counts. A path shorter than four
// characters is never a log.
bool EndsWithLog(const std::string& path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".log";
}

// Repeats of one event within this many seconds are one event (every channel's chunks carry it).
constexpr std::int64_t kEventRepeatSeconds = 5;

// Walks the events from the newest back and stops at the first one more than 5 s older than time.
// The same text inside that window is dropped: "Shock" at 100 and again at 104 is one event, but
// at 106 it is added again. This assumes events arrive in time order.
void AddEvent(TrackPage& page, const TrackPagePoint& at, std::int64_t time, const std::string& text) {
    for (auto it = page.events.rbegin(); it != page.events.rend(); ++it) {
        if (time - it->time > kEventRepeatSeconds) break;
        if (it->text == text) return;
    }
    page.events.push_back({at.lat, at.lng, time, text});
}

std::vector<TrackPagePoint> FromRecording(const Args& args, TrackPage& page) {
    const bool byRow = args.Option("--row").has_value();
    const bool byRange = args.Option("--from") || args.Option("--to");
    // The two ways of choosing a span exclude each other, and --from needs --to and the reverse.
    if (byRow && byRange) throw UsageError("choose --row N or --from T --to T");
    if (byRange && !(args.Option("--from") && args.Option("--to")))
        throw UsageError("--from and --to go together");
    auto source = OpenRecordingSource(args.Positional()[0], false);
    std::int64_t from = 0, to = 0;
    if (byRow) {
        const auto rows = BuildRecordList(*source->index);
        if (rows.empty()) throw CommandError("no recordings on " + source->given, kExitNoRecordings);
        // Rows are numbered from 1, as 'vembra2 list' shows them, and the number is bounded by the
        // row count; the row used is n - 1.
        const auto n = args.IntOption("--row", 1, static_cast<long long>(rows.size())).value_or(1);
        const RecordRow& r = rows[static_cast<std::size_t>(n - 1)];
        // A row without a start or end time cannot give a range, so it is refused as unreadable.
        if (!r.start || !r.end)
            throw CommandError("row " + std::to_string(n) + " has no time", kExitUnreadable);
        from = *r.start;
        to = *r.end;
    } else if (byRange) {
        from = ParseRecorderTimeArg(*args.Option("--from"), "--from");
        to = ParseRecorderTimeArg(*args.Option("--to"), "--to");
        // A reversed range is a usage error; equal times are allowed.
        if (to < from) throw UsageError("--to lies before --from");
    }
    std::vector<TrackPagePoint> points;
    // Without --row or --from/--to, from and to stay 0 when passed here.
    ForEachChunkInRange(*source->index, from, to, [&](const ChunkVisit& v) {
        const auto* text = reinterpret_cast<const char*>(v.trailer->data() + trailer_off::kPositionText);
        TrackFix fix;
        // An empty position text is skipped before parsing.
        if (text[0] != '\0' && ParseTrackFix(text, trailer_off::kPositionTextSize, fix)) {
            // Every channel's chunk repeats the last position: each one counts once.
            const bool repeat =
                !points.empty() && points.back().lat == fix.latitude && points.back().lng == fix.longitude;
            // A new point takes the chunk's own time in seconds, and speed and course from its
            // fix.
            if (!repeat) points.push_back({fix.latitude, fix.longitude, fix.speedKmh, fix.course, v.seconds});
        }
        // An event is placed at the latest position; events in chunks before the first position
        // are dropped.
        if (const int type = v.trailer->EventType(); type != 0 && !points.empty())
            AddEvent(page, points.back(), v.seconds, EventName(type));
        return true;
    });
    // The page title is the file name of the source as given, without its folders.
    page.title = fs::path(source->given).filename().string();
    return points;
}

std::vector<TrackPagePoint> FromTripLog(const std::string& path, TrackPage& page) {
    eventlog::CEventLog log;
    // Only kCannotOpen is reported as an open failure; other load problems show up in Error() and
    // are reported as unreadable.
    if (log.Load(path, false) == eventlog::CEventLog::kCannotOpen)
        throw CommandError("cannot open the trip log " + path, kExitCannotOpen);
    if (!log.Error().empty()) throw CommandError("not a trip log database: " + log.Error(), kExitUnreadable);
    // The log table must have one of the two column layouts (32 or 33 columns, as the message
    // says).
    if (log.Columns() != eventlog::kColumnsWithoutHeadway && log.Columns() != eventlog::kColumnsWithHeadway)
        throw CommandError(
            "the trip log's table has " + std::to_string(log.Columns()) + " columns (32 or 33)",
            kExitUnreadable);
    CPositionStore store;
    std::vector<TrackPagePoint> points;
    std::string previous;
    for (const auto& e : log.Entries()) {
        // Invalid entries are skipped entirely, including their flags.
        if (!e.valid) continue;
        // A position sentence that repeats the previous entry's is parsed only once. The store is
        // reset each time, so the front fix of its first segment is this sentence's fix.
        if (!e.position.empty() && e.position != previous) {
            previous = e.position;
            store.Reset();
            if (store.ParseAndAppend(e.position, e.seconds)) {
                const PositionFix& f = store.Segments().front().fixes.front();
                // Speed comes from the log entry, while position and course come from the parsed
                // sentence.
                points.push_back({f.latitude, f.longitude, e.speed, f.course, e.seconds});
            }
        }
        // Flags are only recorded once there is a position to place them at.
        if (points.empty()) continue;
        // Each set flag becomes an event named by its index into kFlagNames, deduplicated by
        // AddEvent.
        for (std::size_t i = 0; i < e.flags.size(); ++i)
            if (e.flags[i]) AddEvent(page, points.back(), e.seconds, std::string(eventlog::kFlagNames[i]));
    }
    page.title = fs::path(path).filename().string();
    return points;
}

int RunTrack(const std::vector<std::string>& argv) {
    const Args args(argv, {{"--json"}, {"--row", "--from", "--to", "--html"}, 1, 1});
    const auto out = args.Option("--html");
    if (!out || out->empty()) throw UsageError("--html OUT.html is required");
    const std::string input = args.Positional()[0];
    TrackPage page;
    std::vector<TrackPagePoint> points;
    // The ".log" suffix alone decides between a trip log and a recording, and the span options are
    // refused for a log.
    if (EndsWithLog(input)) {
        if (args.Option("--row") || args.Option("--from") || args.Option("--to"))
            throw UsageError("--row, --from and --to apply to recordings, not to a trip log");
        points = FromTripLog(input, page);
    } else {
        points = FromRecording(args, page);
    }
    // Having no positions at all exits with code 7.
    if (points.empty()) throw CommandError("no positions in " + input, 7);
    // Cuts the track wherever two consecutive points lie more than kBaseLineBreakSeconds apart (50
    // s in the usage).
    page.pieces = SplitTrack(points, kBaseLineBreakSeconds);
    // The tile server of the player's settings.
    const CSettingsStore& settings = CSettingsStore::Instance();
    // The tile address and attribution come from the player's settings file, as resolved by the
    // store.
    page.tileUrl = settings.Read(cfg::kMapTileUrl);
    page.tileAttribution = settings.Read(cfg::kMapTileAttribution);
    const std::string html = BuildTrackPage(page);
    // An empty page means the map library could not be read from kLeafletFolder.
    if (html.empty())
        throw CommandError(std::string("the map library is missing (install libjs-leaflet): ") +
                           kLeafletFolder);

    // The folder of the target must already exist; it is not created.
    const fs::path target = fs::absolute(*out);
    if (!fs::is_directory(target.parent_path()))
        throw CommandError("no such folder: " + target.parent_path().string());
    // Written beside and renamed over: a page is either whole or not there.
    const fs::path part = target.string() + ".part";
    {
        // The ".part" file is truncated, so a leftover one from an earlier run does not mix into
        // the page.
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        f.write(html.data(), static_cast<std::streamsize>(html.size()));
        f.close();
        // The stream is checked after close, so both write and close failures are caught; the
        // partial file is then removed.
        if (!f) {
            std::error_code ec;
            fs::remove(part, ec);
            throw CommandError("cannot write " + target.string());
        }
    }
    std::error_code ec;
    // The rename replaces any existing target in one step, so the page at the target path is
    // either the old one or the complete new one.
    fs::rename(part, target, ec);
    if (ec) {
        // ec is reused for the remove, and its result is not checked.
        fs::remove(part, ec);
        throw CommandError("cannot write " + target.string());
    }
    // The counts describe the page: points after repeats were dropped, pieces after splitting, and
    // events after deduplication.
    if (args.Flag("--json")) {
        std::printf("%s\n", Json(Json::Object{{"file", target.string()},
                                              {"points", static_cast<long long>(points.size())},
                                              {"pieces", static_cast<long long>(page.pieces.size())},
                                              {"events", static_cast<long long>(page.events.size())}})
                                .Dump()
                                .c_str());
    } else {
        std::printf("%s\n", target.string().c_str());
    }
    return 0;
}

const CommandRegistration kTrack{
    {"track", "write a track (recording span or trip log) as one offline HTML map page", kUsage, RunTrack}};

}  // namespace
}  // namespace vembra::cli
