#pragma once
// Calendar fields read from recorder texts (log lines, position sentences, arguments)
// turned into seconds since 1970, UTC.

#include <cstdint>
#include <optional>
#include <string>

namespace vembra {

// Seconds since 1970 of a UTC calendar time, or nothing when a field is out of range
// (month 1-12, day 1-31, hour 0-23, minute and second 0-59). A day past the month's end
// rolls into the next month. Callers set their own lower bound for the year.
std::optional<std::int64_t> UtcSeconds(int year, int month, int day, int hour, int minute, int second);

// Recorder seconds as calendar text in a strftime format (UTC: recorder times carry no
// zone); a time before 1970 is shown as 0.
std::string FormatUtc(std::int64_t seconds, const char* format = "%Y-%m-%d %H:%M:%S");

// A length of time as "HH:MM:SS" (hours may exceed two digits); negative lengths as 0.
std::string FormatSpan(std::int64_t seconds);

}  // namespace vembra
