/*
 * Reads the receiver's UTC time from the first RMC sentence in a text and pairs it with the
 * recorder's own date and time at the front of the text. It also turns a clock offset into the
 * nearest quarter-hour zone and formats UTC seconds as ISO text.
 */
#include "vehicle/GpsClock.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "storage/CivilTime.h"
#include "vehicle/PositionSentence.h"

namespace vembra {

namespace {

// Reads count decimal digits starting at at; -1 when they run past the end or any character is not
// a digit. Digits("123456", 2, 2) gives 34.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

std::optional<double> SentenceUtcSeconds(std::string_view text) {
    // "$GPRMC" is searched first and "$GNRMC" only when there is none; the first occurrence is
    // used.
    std::size_t start = text.find("$GPRMC");
    if (start == std::string_view::npos) start = text.find("$GNRMC");
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view sentence = text.substr(start);
    // The checksum and the line end are cut off, so the last field holds no '*'.
    if (const std::size_t end = sentence.find_first_of("*\r\n"); end != std::string_view::npos)
        sentence = sentence.substr(0, end);
    std::vector<std::string_view> fields;
    // Splitting stops after 13 fields, enough to reach field 9; with npos, substr takes the rest
    // of the sentence.
    for (std::size_t from = 0;;) {
        const std::size_t comma = sentence.find(',', from);
        fields.push_back(sentence.substr(from, comma == std::string_view::npos ? comma : comma - from));
        if (comma == std::string_view::npos || fields.size() > 12) break;
        from = comma + 1;
    }
    if (fields.size() < 10) return std::nullopt;
    const std::string_view time = fields[1], date = fields[9];
    if (time.size() < 6 || date.size() != 6) return std::nullopt;
    const int h = Digits(time, 0, 2), mi = Digits(time, 2, 2), s = Digits(time, 4, 2);
    const int d = Digits(date, 0, 2), mo = Digits(date, 2, 2), yy = Digits(date, 4, 2);
    // Day and month must be at least 1; their upper bounds are left to UtcSeconds.
    if (h < 0 || mi < 0 || s < 0 || d < 1 || mo < 1 || yy < 0) return std::nullopt;
    double fraction = 0;
    // A fraction must follow a dot: "123519.25" adds 0.2 + 0.05 = 0.25 s.
    if (time.size() > 6) {
        if (time[6] != '.') return std::nullopt;
        double scale = 0.1;
        for (std::size_t i = 7; i < time.size(); ++i, scale /= 10) {
            if (time[i] < '0' || time[i] > '9') return std::nullopt;
            fraction += (time[i] - '0') * scale;
        }
    }
    // Two-digit years: the receivers that write them were built after 1980.
    const int year = yy < 80 ? 2000 + yy : 1900 + yy;
    const auto whole = UtcSeconds(year, mo, d, h, mi, s);
    if (!whole) return std::nullopt;
    return static_cast<double>(*whole) + fraction;
}

std::optional<GpsClockReading> ReadGpsClock(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    // 20 characters cover the recorder's date at 0..9 and its time at 12..19.
    if (text.size() < 20) return std::nullopt;
    const std::int64_t recorder = FixSeconds(text.substr(0, 10), text.substr(12, 8));
    if (recorder <= 0) return std::nullopt;
    const auto utc = SentenceUtcSeconds(text);
    if (!utc) return std::nullopt;
    return GpsClockReading{recorder, *utc};
}

std::optional<int> ZoneMinutesFor(double offsetSeconds) {
    // Rounds to whole quarter hours: 7320 s / 900 = 8.13, giving 8 quarters, so 120 minutes. Only
    // -48..56 quarters are accepted.
    const double quarters = std::round(offsetSeconds / 900.0);
    if (quarters < -12 * 4 || quarters > 14 * 4) return std::nullopt;
    return static_cast<int>(quarters) * 15;
}

std::string ZoneText(int minutes) {
    char text[16];
    const int a = std::abs(minutes);
    // ZoneText(-210) gives "UTC-03:30".
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
    return text;
}

std::string IsoUtc(double utcSeconds) {
    const double whole = std::floor(utcSeconds);
    // A fraction that rounds to 1000 ms moves to the next whole second with no fraction shown:
    // 0.9996 gives lround(999.6) = 1000.
    const int millis = static_cast<int>(std::lround((utcSeconds - whole) * 1000));
    std::string text =
        FormatUtc(static_cast<std::int64_t>(whole) + (millis == 1000 ? 1 : 0), "%Y-%m-%dT%H:%M:%S");
    if (millis != 0 && millis != 1000) {
        char ms[8];
        std::snprintf(ms, sizeof ms, ".%03d", millis);
        text += ms;
    }
    return text + "Z";
}

}  // namespace vembra
