#include "vehicle/export/TrackFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "vehicle/PositionOffset.h"

namespace vembra {

namespace {

constexpr double kKnotsToKmh = 1.852;
constexpr int kMaxFields = 12;

int DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// ddmm.mmmm (degreeDigits 2) or dddmm.mmmm (3): degrees plus minutes / 60, or false when
// the '.' is not where the format puts it.
bool Coordinate(std::string_view field, std::size_t degreeDigits, double& out) {
    out = 0;
    if (field.size() <= degreeDigits + 2 || field[degreeDigits + 2] != '.') return false;
    const int degrees = DigitsAt(field, 0, degreeDigits);
    if (degrees < 0) return false;
    out = degrees + std::atof(std::string(field.substr(degreeDigits)).c_str()) / 60.0;
    return true;
}

std::string Escape(const std::string& s) {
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
    const std::string_view text(raw, strnlen(raw, size));
    out = TrackFix{};
    out.year = DigitsAt(text, 0, 4);
    out.month = DigitsAt(text, 5, 2);
    out.day = DigitsAt(text, 8, 2);
    out.hour = DigitsAt(text, 12, 2);
    out.minute = DigitsAt(text, 15, 2);
    out.second = DigitsAt(text, 18, 2);
    std::size_t start = text.find("$GPRMC");
    if (start == std::string_view::npos) start = text.find("$GNRMC");
    if (start == std::string_view::npos) return false;
    const std::size_t star = text.find('*', start);
    if (star == std::string_view::npos) return false;
    const std::string_view sentence = text.substr(start, star - start);

    bool invalid = false;
    double lat = 0, lon = 0;
    std::size_t at = sentence.find(',');
    // Fields are read while a further comma follows them.
    for (int field = 1; field <= kMaxFields && at != std::string_view::npos; ++field) {
        const std::size_t next = sentence.find(',', at + 1);
        if (next == std::string_view::npos) break;
        const std::string_view f = sentence.substr(at + 1, next - at - 1);
        switch (field) {
            case 2:
                invalid |= f != "A";
                break;
            case 3:
                invalid |= !Coordinate(f, 2, lat);
                break;
            case 4:
                if (f == "S") lat = -lat;
                invalid |= f != "N" && f != "S";
                break;
            case 5:
                if (sentence.find('.', at) == std::string_view::npos) return false;
                invalid |= !Coordinate(f, 3, lon);
                break;
            case 6:
                if (f == "W") lon = -lon;
                invalid |= f != "E" && f != "W";
                break;
            case 7:
                out.speedKmh = std::atof(std::string(f).c_str()) * kKnotsToKmh;
                break;
            case 8:
                out.course = std::atof(std::string(f).c_str());
                break;
            default:
                break;
        }
        at = next;
    }
    if (invalid) return false;
    if (const auto cell = PositionOffsetCorrector::Instance().Lookup(lon, lat)) {
        lon += cell->longitudeOffset;
        lat += cell->latitudeOffset;
    }
    out.latitude = lat;
    out.longitude = lon;
    return out.year >= 0 && out.month >= 0 && out.day >= 0 && out.hour >= 0 && out.minute >= 0 &&
           out.second >= 0;
}

bool WriteGpx(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"vembra2\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           "  <trk>\n    <name>"
        << Escape(name) << "</name>\n    <trkseg>\n";
    for (const TrackFix& f : fixes) {
        out << "      <trkpt lat=\"" << Number(f.latitude) << "\" lon=\"" << Number(f.longitude)
            << "\"><time>" << IsoTime(f) << "</time><course>" << Number(f.course) << "</course><speed>"
            << Number(f.speedKmh / 3.6) << "</speed></trkpt>\n";
    }
    out << "    </trkseg>\n  </trk>\n</gpx>\n";
    out.flush();
    return static_cast<bool>(out);
}

bool WriteKml(const std::string& path, const std::string& name, const std::vector<TrackFix>& fixes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n    <name>"
        << Escape(name) << "</name>\n    <Placemark>\n      <name>" << Escape(name)
        << "</name>\n      <LineString>\n        <tessellate>1</tessellate>\n        <coordinates>\n";
    for (const TrackFix& f : fixes)
        out << "          " << Number(f.longitude) << "," << Number(f.latitude) << ",0\n";
    out << "        </coordinates>\n      </LineString>\n    </Placemark>\n  </Document>\n</kml>\n";
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace vembra
