/*
 * Turns one span of a medium into an evidence report. GatherReport walks the span's chunks once
 * through ForEachChunkInSpan, feeding each to a CTimelineBuilder while it collects card ids,
 * events, G-sensor samples and position fixes from the chunk trailers into a ReportData.
 * RenderReportHtml then writes a self-contained HTML page from that data and from ReportPictures
 * made elsewhere, whose file names, captions and hashes it only quotes. The two calls share
 * nothing but their arguments, and the track section reads the data's fixes whenever a track
 * picture is given.
 */
#include "evidence/EvidenceReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "evidence/TimelineText.h"
#include "storage/CardLayout.h"
#include "storage/ChunkRange.h"
#include "storage/CivilTime.h"
#include "storage/MediumIndex.h"
#include "storage/SourceAddress.h"
#include "vehicle/GpsClock.h"
#include "vehicle/PositionSentence.h"
#include "vehicle/VehicleDataStore.h"
#include "vehicle/export/TrackFiles.h"

namespace vembra {

namespace {

// Trailer byte read as the number of G-sensor readings the record carries.
constexpr std::size_t kSampleCountByte = 17;

// Recorder seconds go through FormatUtc because they count the recorder's wall clock as if it were
// UTC; the page labels them as the recorder clock, not as UTC.
std::string Clock(std::int64_t t) {
    return FormatUtc(t);
}

// Maps the medium's kind code to the label shown on the page; any code outside the four listed
// kinds reads as plain "source".
const char* KindText(int kind) {
    switch (kind) {
        case kSourceCard:
            return "recorder card";
        case kSourceBackup:
            return "backup file (.sd)";
        case kSourceStreamFile:
            return "stream file (.ts)";
        case kSourceIndexFile:
            return "index file (.idx)";
        default:
            return "source";
    }
}

// Only the name is escaped; the value goes in as given so callers can pass markup such as a hash
// span, which means text from outside has to be escaped by the caller first.
std::string Row(const std::string& name, const std::string& value) {
    return "<tr><th>" + MarkupEscape(name) + "</th><td>" + value + "</td></tr>\n";
}

// Both the file name and the caption are escaped, because the name becomes an src attribute and
// the caption both an alt attribute and visible text.
std::string Figure(const ReportFile& f, int width) {
    return "<div class=\"figure\"><img src=\"" + MarkupEscape(f.name) + "\" width=\"" +
           std::to_string(width) + "\" alt=\"" + MarkupEscape(f.caption) + "\"><br><span class=\"caption\">" +
           MarkupEscape(f.caption) + "</span></div>\n";
}

}  // namespace

ReportData GatherReport(CMediumIndex& index, const SpanBounds& span,
                        const std::function<bool(double)>& progress, bool* stopped) {
    ReportData d;
    // Cleared first so a flag left from an earlier walk never survives a walk that runs to its
    // end.
    if (stopped != nullptr) *stopped = false;
    d.source.kind = KindText(index.Kind());
    if (index.HasCardHeader()) {
        const CardHeader& h = index.Header();
        d.source.hasHeader = true;
        d.source.blockCount = h.BlockCount();
        d.source.formatTime = RecorderTimeToSeconds(h.FormatTime());
        // Twenty header bytes become lowercase hex, with a space after every fourth byte except
        // the last, so the text is five groups of eight digits.
        char hex[4];
        for (std::size_t i = 0; i < 20; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", h.data()[i]);
            d.source.headerHex += hex;
            if (i % 4 == 3 && i != 19) d.source.headerHex += ' ';
        }
        d.source.cardIds.push_back(h.CardId());
    }
    // The set keeps each card id once; ids enter cardIds in order of first appearance, the
    // header's own id first, so a source mixing cards shows every id.
    std::set<std::uint32_t> ids(d.source.cardIds.begin(), d.source.cardIds.end());

    CTimelineBuilder timeline;
    std::string lastText;
    ForEachChunkInSpan(index, span, [&](const ChunkVisit& v) {
        // A false answer stops the walk at once, before this chunk is added, so what was gathered
        // ends with the previous chunk.
        if (progress && !progress(v.fraction)) {
            if (stopped != nullptr) *stopped = true;
            return false;
        }
        timeline.Add(v);
        const ChunkTrailer& t = *v.trailer;
        if (ids.insert(t.CardId()).second) d.source.cardIds.push_back(t.CardId());
        // Only trailers with a nonzero event type make events; one that repeats the last event's
        // type at the same recorder second is taken for the same event, so an event written into
        // several consecutive records is listed once.
        if (const int type = t.EventType(); type != 0) {
            const bool repeat =
                !d.events.empty() && d.events.back().type == type && d.events.back().time == v.seconds;
            if (!repeat)
                d.events.push_back({t.Sequence(), v.seconds, t.Channel(), type, t.ProtectFlag() != 0});
        }
        // The count is clamped to the trailer's reading slots, so a larger byte value cannot index
        // past them.
        const int n = std::min<int>(t.U8(kSampleCountByte), static_cast<int>(trailer_off::kGsensorCount));
        for (int i = 0; i < n; ++i) {
            ReportSample s{v.seconds, static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 0)),
                           static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 1)),
                           static_cast<std::int16_t>(t.Gsensor(static_cast<std::size_t>(i), 2))};
            // As playback does: an all-zero reading repeats the one before it.
            if (s.x == 0 && s.y == 0 && s.z == 0 && !d.samples.empty()) {
                // The span's first sample has nothing before it, so an all-zero reading there
                // stays zero.
                s.x = d.samples.back().x;
                s.y = d.samples.back().y;
                s.z = d.samples.back().z;
            }
            d.samples.push_back(s);
        }
        // The position text is a fixed-size field that need not end in a zero byte, so strnlen
        // bounds it at kPositionTextSize.
        const char* raw = reinterpret_cast<const char*>(t.data() + trailer_off::kPositionText);
        const std::string text(raw, strnlen(raw, trailer_off::kPositionTextSize));
        // Text equal to the previous one is skipped because records may repeat the last sentence;
        // a fix needs a lenient parse with both coordinates present, and its UTC is -1 when the
        // sentence carries none.
        if (!text.empty() && text != lastText) {
            lastText = text;
            ParsedPosition p;
            if (ParsePositionLenient(text, p) && p.latitude != kNoPosition && p.longitude != kNoPosition)
                d.fixes.push_back(
                    {v.seconds, SentenceUtcSeconds(text).value_or(-1), p.latitude, p.longitude, p.speed});
        }
        return true;
    });
    // Finish yields the timeline, including the SHA-256 of every chunk walked; after a stop it
    // covers only the chunks added before it.
    d.timeline = timeline.Finish();
    // Snapshots are taken at the first event's second, else at the span's first chunk.
    d.pictureTime = d.events.empty() ? d.timeline.from : d.events.front().time;
    return d;
}

std::string RenderReportHtml(const ReportData& d, const ReportPictures& pics, const std::string& generated) {
    const Timeline& tl = d.timeline;
    const GpsClockSummary& gps = tl.gps;
    // Turns a recorder time into UTC by taking off a recorder-minus-UTC offset: with an offset of
    // 3600, recorder 13:00:00 shows as 12:00:00Z. The start uses the start offset and the end the
    // end offset, so drift over the span shows in the end time.
    auto utcOf = [&](std::int64_t recorder, double offset) {
        return IsoUtc(static_cast<double>(recorder) - offset);
    };

    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Evidence report</title>\n<style>\n"
         "body { font-family: sans-serif; font-size: 10pt; color: #202020; margin: 16px; }\n"
         "h1 { font-size: 16pt; } h2 { font-size: 12pt; border-bottom: 1px solid #888; margin-top: 18px; }\n"
         "table { border-collapse: collapse; } th, td { text-align: left; padding: 2px 8px 2px 0; "
         "vertical-align: top; }\n"
         "td.hash, span.hash { font-family: monospace; font-size: 8pt; }\n"
         "pre { font-size: 8pt; white-space: pre-wrap; }\n"
         ".figure { display: inline-block; margin: 4px; } .caption { font-size: 8pt; }\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>Evidence report</h1>\n";

    h += "<h2>Source</h2>\n<table>\n";
    h += Row("Source", MarkupEscape(d.source.given) + " (" + MarkupEscape(d.source.kind) + ")");
    std::string ids;
    // Card ids joined with commas in the order gathered; a source that gave none shows "-".
    for (auto id : d.source.cardIds) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    h += Row("Card id", ids.empty() ? "-" : ids);
    if (d.source.hasHeader) {
        h += Row("Card header", std::to_string(d.source.blockCount) +
                                    " blocks; first bytes <span class=\"hash\">" + d.source.headerHex +
                                    "</span>");
        h += Row("Formatted", d.source.formatTime ? Clock(*d.source.formatTime) + " (recorder clock)" : "-");
    }
    h += Row("Chunks of the span", std::to_string(tl.firstChunk) + " .. " + std::to_string(tl.lastChunk) +
                                       ", " + std::to_string(tl.chunks) + " read valid");
    h += Row("SHA-256 of the span's chunks", "<span class=\"hash\">" + tl.sha256 + "</span>");
    h += "</table>\n";

    h += "<h2>Span</h2>\n<table>\n";
    if (d.row != 0) h += Row("Recording", "row " + std::to_string(d.row) + " of the record list");
    h += Row("Recorder clock", Clock(tl.from) + " .. " + Clock(tl.to));
    // Without a start offset no UTC can be given, so the events' UTC column shows "-" too.
    if (gps.startOffset) {
        h += Row("GPS time (UTC)", utcOf(tl.from, *gps.startOffset) + " .. " + utcOf(tl.to, gps.endOffset));
        h += Row("Zone",
                 gps.zoneMinutes ? ZoneText(*gps.zoneMinutes) : "none fits: the recorder's clock is wrong");
        h += Row("Recorder clock against GPS", MarkupEscape(GpsClockLine(gps)));
    } else {
        h += Row("GPS time (UTC)", "no position sentence with a UTC time in the span: the zone is unknown");
    }
    h += "</table>\n";

    h += "<h2>Events</h2>\n";
    if (d.events.empty()) {
        h += "<p>No event in the span.</p>\n";
    } else {
        h += "<table>\n<tr><th>Recorder time</th><th>UTC</th><th>Event</th><th>Channel</th><th>Protected</th>"
             "<th>Chunk</th></tr>\n";
        // Channels are held 0-based and shown from 1; the type appears as its name with the code
        // in brackets.
        for (const ReportEvent& e : d.events)
            h += "<tr><td>" + Clock(e.time) + "</td><td>" +
                 (gps.startOffset ? utcOf(e.time, *gps.startOffset) : "-") + "</td><td>" +
                 EventTypeName(e.type) + " (" + std::to_string(e.type) + ")</td><td>" +
                 std::to_string(e.channel + 1) + "</td><td>" + (e.protect ? "yes" : "no") + "</td><td>" +
                 std::to_string(e.chunk) + "</td></tr>\n";
        h += "</table>\n";
    }

    h += "<h2>Pictures at " + Clock(d.pictureTime) +
         (d.events.empty() ? " (the start)" : " (the first event)") + "</h2>\n";
    if (pics.snapshots.empty()) h += "<p>No channel has a picture at that moment.</p>\n";
    for (const ReportFile& f : pics.snapshots) h += Figure(f, 320);

    h += "<h2>G-sensor</h2>\n";
    h += pics.gsensor ? Figure(*pics.gsensor, 900) : "<p>No G-sensor samples in the span.</p>\n";
    h += "<h2>Speed</h2>\n";
    h += pics.speed ? Figure(*pics.speed, 900) : "<p>No position fixes in the span.</p>\n";
    h += "<h2>Track</h2>\n";
    if (pics.track) {
        h += Figure(*pics.track, 600);
        // A track picture is taken to mean fixes exist; front and back are the first and last fix
        // in recording order.
        const ReportFix& a = d.fixes.front();
        const ReportFix& b = d.fixes.back();
        char text[160];
        std::snprintf(text, sizeof text, "%zu fixes from %.6f, %.6f to %.6f, %.6f", d.fixes.size(),
                      a.latitude, a.longitude, b.latitude, b.longitude);
        h += "<p>" + std::string(text) + "</p>\n";
    } else {
        h += "<p>No position fixes in the span.</p>\n";
    }

    h += "<h2>Timeline</h2>\n";
    if (pics.timeline) h += Figure(*pics.timeline, 900);
    h += "<pre>" + MarkupEscape(TimelineText(tl)) + "</pre>\n";

    h += "<h2>Files of this report</h2>\n<table>\n<tr><th>File</th><th>SHA-256</th></tr>\n";
    // Snapshots come first, then whichever of the G-sensor, speed, track and timeline pictures
    // exist, each with the hash the caller supplied.
    std::vector<const ReportFile*> files;
    for (const ReportFile& f : pics.snapshots) files.push_back(&f);
    for (const auto* f : {&pics.gsensor, &pics.speed, &pics.track, &pics.timeline})
        if (*f) files.push_back(&**f);
    for (const ReportFile* f : files)
        h += "<tr><td>" + MarkupEscape(f->name) + "</td><td class=\"hash\">" + f->sha256 + "</td></tr>\n";
    h += "</table>\n<p>The file SHA256SUMS beside this page lists these files, this page and its PDF; check "
         "them "
         "with <code>sha256sum -c SHA256SUMS</code> or <code>vembra2 verify</code>.</p>\n";
    // VEMBRA_VERSION is joined by string literal concatenation, so it has to expand to a string
    // literal.
    h += "<p class=\"caption\">Written " + MarkupEscape(generated) +
         " by vembra2 " VEMBRA_VERSION
         ". Times marked Z are UTC; other times are the recorder's clock.</p>\n";
    h += "</body>\n</html>\n";
    return h;
}

}  // namespace vembra
