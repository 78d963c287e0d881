/*
 * Parses recommended-minimum position sentences into numbers and turns them into stored fixes.
 * FindSentence cuts the sentence out of a text, Fields splits it at commas, and WalkFields reads
 * status, coordinates, hemispheres, speed and course. In strict mode the walk stops at the first
 * fault; in lenient mode it only flags it. The lenient parser also keeps the recorder's date and
 * time and applies the shared offset table. MakeFix clamps the values into a PositionFix, and
 * CPositionStore::ParseAndAppend chains these steps and stamps each fix with seconds from
 * FixSeconds or from the caller.
 */
#include "vehicle/PositionSentence.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "storage/CivilTime.h"
#include "vehicle/PositionOffset.h"

namespace vembra {

namespace {

constexpr int kMaxFields = 12;

// The sentence of a text: from "$GPRMC" (else "$GNRMC") up to, not including, its '*'.
bool FindSentence(std::string_view text, std::string_view& sentence) {
    // A "$GPRMC" anywhere in the text wins over an earlier "$GNRMC".
    std::size_t start = text.find("$GPRMC");
    if (start == std::string_view::npos) start = text.find("$GNRMC");
    if (start == std::string_view::npos) return false;
    const std::size_t star = text.find('*', start);
    if (star == std::string_view::npos) return false;
    sentence = text.substr(start, star - start);
    return true;
}

// Fields 1.. of a sentence; a field counts only while a further comma follows it.
std::vector<std::string_view> Fields(std::string_view sentence) {
    std::vector<std::string_view> fields;
    // The sentence name before the first comma is skipped, so fields[0] is the time and fields[1]
    // the status. In the header's example the final "A" has no comma after it and is dropped,
    // leaving 11 fields; at most 12 are kept.
    std::size_t comma = sentence.find(',');
    while (comma != std::string_view::npos && static_cast<int>(fields.size()) < kMaxFields) {
        const std::size_t next = sentence.find(',', comma + 1);
        if (next == std::string_view::npos) break;
        fields.push_back(sentence.substr(comma + 1, next - comma - 1));
        comma = next;
    }
    return fields;
}

double Number(std::string_view s) {
    std::string copy(s);  // strtod wants a terminated string
    // An empty field reads as 0, and strtod also gives 0 for text that is not a number.
    return copy.empty() ? 0.0 : std::strtod(copy.c_str(), nullptr);
}

// ddmm.mmmm (degreeDigits 2) or dddmm.mmmm (3): the '.' must follow the minutes' two digits.
bool Coordinate(std::string_view field, std::size_t degreeDigits, double& out) {
    // Example: "4807.038" with 2 degree digits has its '.' at index 4 and gives 48 + 7.038 / 60 =
    // 48.1173; "01131.000" with 3 digits gives 11 + 31.000 / 60 = 11.5167.
    if (field.size() <= degreeDigits + 2 || field[degreeDigits + 2] != '.') return false;
    out = Number(field.substr(0, degreeDigits)) + Number(field.substr(degreeDigits)) / 60.0;
    return true;
}

struct Walk {
    bool sawLatitude = false, sawLongitude = false;
    bool fault = false;
};

// Walks the fields; strict: return at the first fault.
bool WalkFields(const std::vector<std::string_view>& f, bool strict, ParsedPosition& out, Walk& w) {
    // Records the fault and says whether to carry on. Each check below therefore returns false in
    // strict mode and falls through in lenient mode.
    auto faulty = [&]() {
        w.fault = true;
        return !strict;
    };
    // fields[1] is the status. Anything but a leading 'A', including an empty field, is a fault.
    if (f.size() > 1 && (f[1].empty() || f[1][0] != 'A') && !faulty()) return false;
    if (f.size() > 2) {
        // The field counts as seen even when it fails to parse; the fault flag records the
        // failure.
        w.sawLatitude = true;
        if (!Coordinate(f[2], 2, out.latitude) && !faulty()) return false;
    }
    if (f.size() > 3) {
        // An empty hemisphere field gives '\0', which is a fault like any letter other than N or
        // S.
        const char h = f[3].empty() ? '\0' : f[3][0];
        if (h == 'S') {
            out.latitude = -out.latitude;
        } else if (h != 'N' && !faulty()) {
            return false;
        }
    }
    if (f.size() > 4) {
        w.sawLongitude = true;
        if (!Coordinate(f[4], 3, out.longitude) && !faulty()) return false;
    }
    if (f.size() > 5) {
        const char h = f[5].empty() ? '\0' : f[5][0];
        if (h == 'W') {
            out.longitude = -out.longitude;
        } else if (h != 'E' && !faulty()) {
            return false;
        }
    }
    // fields[6] is in knots: 22.4 knots become 41.48 km/h.
    if (f.size() > 6) out.speed = Number(f[6]) * kKnotsToKmh;
    if (f.size() > 7) out.course = Number(f[7]);
    // Fields after the course are ignored. Reaching here means no strict fault stopped the walk.
    return true;
}

void CopyText(std::string_view from, std::size_t maxChars, char* to) {
    // Copies up to the first '\0' or maxChars characters, whichever comes first, and always
    // terminates, so `to` needs room for maxChars + 1 bytes.
    const std::size_t n = std::min(from.find('\0'), std::min(from.size(), maxChars));
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

int Digits(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return -1;
    int v = 0;
    // The value counts only when exactly n characters form the number. "1a", or a range past the
    // end, gives -1.
    const auto r = std::from_chars(s.data() + at, s.data() + at + n, v);
    return r.ec == std::errc{} && r.ptr == s.data() + at + n ? v : -1;
}

}  // namespace

bool ParsePositionStrict(std::string_view text, ParsedPosition& out) {
    // Everything after an embedded '\0' is ignored, as in the fixed-size record text.
    text = text.substr(0, text.find('\0'));
    std::string_view sentence;
    if (!FindSentence(text, sentence)) return false;
    // The mode indicator N: the receiver says its data is not valid.
    if (!sentence.empty() && sentence.back() == 'N') return false;
    Walk w;
    if (!WalkFields(Fields(sentence), true, out, w)) return false;
    // A sentence that ends before the latitude or longitude field is refused, even when every
    // field it has is correct.
    return w.sawLatitude && w.sawLongitude;
}

bool ParsePositionLenient(std::string_view text, ParsedPosition& out) {
    text = text.substr(0, text.find('\0'));
    // Date and time come from fixed positions before the sentence is searched, so they are filled
    // even when false is returned.
    out.date = std::string(text.substr(0, std::min<std::size_t>(10, text.size())));
    out.time = text.size() > 12 ? std::string(text.substr(12, 8)) : std::string();
    std::string_view sentence;
    if (!FindSentence(text, sentence)) return false;
    const auto fields = Fields(sentence);
    // A text without any '.' from the longitude field on carries no position at all.
    if (fields.size() > 4) {
        // The field views point into text, so their distance from text.data() is the longitude
        // field's offset.
        const std::size_t lonAt = static_cast<std::size_t>(fields[4].data() - text.data());
        if (text.find('.', lonAt) == std::string_view::npos) return false;
    }
    Walk w;
    // The result is ignored because the lenient walk always finishes and reports through w.
    WalkFields(fields, false, out, w);
    if (w.fault || !w.sawLatitude || !w.sawLongitude) {
        out.latitude = kNoPosition;
        out.longitude = kNoPosition;
    }
    if (out.latitude == kNoPosition && out.longitude == kNoPosition) return false;
    // Only a position that survived the checks is corrected. Lookup takes longitude first.
    if (const auto cell = PositionOffsetCorrector::Instance().Lookup(out.longitude, out.latitude)) {
        out.longitude += cell->longitudeOffset;
        out.latitude += cell->latitudeOffset;
    }
    return true;
}

PositionFix MakeFix(double latitude, double longitude, double speed, double course, std::string_view date,
                    std::string_view time, std::int32_t zoneOffset) {
    PositionFix f;
    // Either coordinate at -360 marks the fix invalid. A -360 is kept unclamped so it still reads
    // as "no position".
    f.invalid = latitude == kNoPosition || longitude == kNoPosition ? 1 : 0;
    f.latitude = latitude == kNoPosition ? kNoPosition : std::clamp(latitude, -90.0, 90.0);
    f.longitude = longitude == kNoPosition ? kNoPosition : std::clamp(longitude, -180.0, 180.0);
    // For example, a speed of -1 becomes 0 and a course of 400 becomes 360.
    f.speed = std::clamp(speed, 0.0, 999999.0);
    f.course = std::clamp(course, 0.0, 360.0);
    // One less than the array size leaves room for CopyText's terminator: 10 date characters and
    // 12 time characters.
    CopyText(date, f.date.size() - 1, f.date.data());
    CopyText(time, f.time.size() - 1, f.time.data());
    f.zoneOffset = zoneOffset;
    return f;
}

PositionFix MakeEmptyFix() {
    // All defaults: invalid is 1 and both coordinates are -360, so ParseAndAppend refuses it.
    return PositionFix{};
}

std::int64_t FixSeconds(std::string_view date, std::string_view time) {
    // Reads fixed positions in "YYYY/MM/DD" and "hh:mm:ss"; each part that does not read gives -1.
    const int y = Digits(date, 0, 4), mo = Digits(date, 5, 2), d = Digits(date, 8, 2);
    const int h = Digits(time, 0, 2), mi = Digits(time, 3, 2), s = Digits(time, 6, 2);
    // An unreadable year (-1), or any year before 1970, yields 0 without calling UtcSeconds.
    if (y < 1970) return 0;
    return UtcSeconds(y, mo, d, h, mi, s).value_or(0);
}

void CPositionStore::Reset() {
    m_segments.clear();
}

bool CPositionStore::ParseAndAppend(std::string_view text, std::int64_t seconds) {
    // A segment exists after the first call even when the text is refused, and fixes only ever go
    // to the first segment.
    if (m_segments.empty()) m_segments.emplace_back();
    ParsedPosition p;
    const PositionFix fix = ParsePositionLenient(text, p) ? MakeFix(p.latitude, p.longitude, p.speed,
                                                                    p.course, p.date, p.time, m_zoneOffset)
                                                          : MakeEmptyFix();
    if (fix.invalid) return false;
    Segment& seg = m_segments.front();
    PositionFix stored = fix;
    // The seconds come from the fix's own texts unless the caller supplies a time below.
    stored.seconds = FixSeconds(fix.DateText(), fix.TimeText()) + fix.zoneOffset;
    if (seconds != 0) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        // The caller's seconds are written as UTC text into the fix's date and time arrays,
        // replacing the recorder's texts.
        gmtime_r(&t, &tm);
        std::strftime(stored.date.data(), stored.date.size(), "%Y/%m/%d", &tm);
        std::strftime(stored.time.data(), stored.time.size(), "%H:%M:%S", &tm);
        stored.seconds = seconds + fix.zoneOffset;
    }
    // first is set by the segment's first fix and last by every fix, so both follow append order.
    if (seg.fixes.empty()) seg.first = stored.seconds;
    seg.last = stored.seconds;
    seg.fixes.push_back(stored);
    return true;
}

}  // namespace vembra
