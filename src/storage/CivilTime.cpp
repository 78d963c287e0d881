/*
 * Converts between UTC calendar fields and seconds with timegm and gmtime_r, and formats lengths
 * of time. Negative seconds are clamped to 0 before any text is produced.
 */
#include "storage/CivilTime.h"

#include <cstdio>
#include <ctime>

namespace vembra {

std::optional<std::int64_t> UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&tm));
}

std::string FormatUtc(std::int64_t seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds < 0 ? 0 : seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[64];
    // strftime returns 0 when the text does not fit in 64 bytes, and that yields an empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string FormatSpan(std::int64_t seconds) {
    const long long s = seconds < 0 ? 0 : seconds;
    char buf[48];
    // Hours are not wrapped, so 90061 seconds gives "25:01:01".
    std::snprintf(buf, sizeof buf, "%02lld:%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60));
    return buf;
}

}  // namespace vembra
