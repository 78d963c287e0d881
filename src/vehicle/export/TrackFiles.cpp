/*
 * Reads a data record's position text into a TrackFix and writes lists of fixes as GPX and KML.
 * ParseTrackFix takes position, speed, course and UTC from the lenient sentence parser, and reads
 * the recorder's clock from fixed offsets. Both writers pass the fixes through DistinctFixes first
 * and print coordinates with six decimals. Success is the output stream's state after a final
 * flush.
 */
#include "vehicle/export/TrackFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "vehicle/GpsClock.h"
#include "vehicle/PositionSentence.h"

namespace vembra {

namespace {

// Reads count decimal digits from at. Any missing or non-digit character gives -1: "07" gives 7,
// "7:" gives -1.
int DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

// Single quotes pass unchanged; the attributes written here use double quotes.
std::string MarkupEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Recorder clock in ISO 8601 form with no zone suffix.
std::string IsoTime(const TrackFix& f) {
    char t[32];
    std::snprintf(t, sizeof t, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return t;
}

std::string Number(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.6f", v);
    return t;
}

}  // namespace

bool ParseTrackFix(const char* raw, std::size_t size, TrackFix& out) {
    // Text ends at the first zero byte or at size, whichever comes first.
    const std::string_view text(raw, strnlen(raw, size));
    out = TrackFix{};
    ParsedPosition p;
    // Rejected when the parser fails or either coordinate is its no-position value.
    if (!ParsePositionLenient(text, p) || p.latitude == kNoPosition || p.longitude == kNoPosition)
        return false;
    // The fix's date and time are the recorder's, from the front of the text.
    out.year = DigitsAt(text, 0, 4);
    // Separator positions 4, 7, 10, 11, 14 and 17 are not checked.
    out.month = DigitsAt(text, 5, 2);
    out.day = DigitsAt(text, 8, 2);
    out.hour = DigitsAt(text, 12, 2);
    out.minute = DigitsAt(text, 15, 2);
    out.second = DigitsAt(text, 18, 2);
    out.latitude = p.latitude;
    out.longitude = p.longitude;
    out.speedKmh = p.speed;
    out.course = p.course;
    // -1 marks a sentence without a UTC date and time.
    out.utc = SentenceUtcSeconds(text).value_or(-1);
    // Any unreadable clock field rejects the fix, although out is already filled.
    return out.year >= 0 && out.month >= 0 && out.day >= 0 && out.hour >= 0 && out.minute >= 0 &&
           out.second >= 0;
}

std::vector<TrackFix> DistinctFixes(const std::vector<TrackFix>& fixes) {
    std::vector<TrackFix> out;
    for (const TrackFix& f : fixes) {
        if (!out.empty()) {
            const TrackFix& last = out.back();
            // Only the last kept fix is compared, so repeats that are not adjacent stay. If either
            // fix has UTC, they match only on equal times, so a fix with UTC never matches one
            // without. Otherwise recorder time and both coordinates must match.
            const bool same = f.utc >= 0 || last.utc >= 0
                                  ? f.utc == last.utc
                                  : IsoTime(f) == IsoTime(last) && f.latitude == last.latitude &&
                                        f.longitude == last.longitude;
            if (same) continue;
        }
        out.push_back(f);
    }
    return out;
}

bool WriteGpx(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes) {
    // A path that cannot be opened leaves the stream failed, so nothing is written and false is
    // returned.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"vembra2\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:vembra=\"urn:vembra2:gpx:recorder\">\n"
           "  <trk>\n    <name>"
        << MarkupEscape(name) << "</name>\n    <trkseg>\n";
    for (const TrackFix& f : DistinctFixes(fixes)) {
        out << "      <trkpt lat=\"" << Number(f.latitude) << "\" lon=\"" << Number(f.longitude) << "\">";
        // Only fixes with a UTC time get a time element.
        if (f.utc >= 0) out << "<time>" << IsoUtc(f.utc) << "</time>";
        // Speed goes out in m/s: 36 km/h gives 10.000000.
        out << "<course>" << Number(f.course) << "</course><speed>" << Number(f.speedKmh / 3.6)
            << "</speed><extensions><vembra:recorder_time>" << IsoTime(f)
            << "</vembra:recorder_time></extensions></trkpt>\n";
    }
    out << "    </trkseg>\n  </trk>\n</gpx>\n";
    out.flush();
    return static_cast<bool>(out);
}

bool WriteKml(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<TrackFix> distinct = DistinctFixes(fixes);
    // First and last UTC among the distinct fixes, in list order. Both stay -1 when no fix has
    // UTC, and the TimeSpan is then left out.
    double first = -1, last = -1;
    for (const TrackFix& f : distinct) {
        if (f.utc < 0) continue;
        if (first < 0) first = f.utc;
        last = f.utc;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n    <name>"
        << MarkupEscape(name) << "</name>\n    <Placemark>\n      <name>" << MarkupEscape(name)
        << "</name>\n";
    if (first >= 0)
        out << "      <TimeSpan><begin>" << IsoUtc(first) << "</begin><end>" << IsoUtc(last)
            << "</end></TimeSpan>\n";
    out << "      <LineString>\n        <tessellate>1</tessellate>\n        <coordinates>\n";
    for (const TrackFix& f : distinct)
        out << "          " << Number(f.longitude) << "," << Number(f.latitude) << ",0\n";
    out << "        </coordinates>\n      </LineString>\n    </Placemark>\n  </Document>\n</kml>\n";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace vembra
