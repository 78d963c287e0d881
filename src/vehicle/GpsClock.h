#pragma once
// The GPS receiver's clock in a position text: the UTC time (field 1) and date (field 9) of
// the recommended-minimum sentence, beside the recorder's own date and time at the front of
// the text. Comparing the two tells how the recorder's clock was set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vembra {

struct GpsClockReading {
    std::int64_t recorderSeconds = 0;  // the recorder's wall clock, counted as if UTC
    double utcSeconds = 0;             // seconds since 1970 UTC, with the sentence's fraction
};

// Both clocks of a position text, or nothing when either does not read (no sentence, an
// empty or malformed time or date field, a recorder date before 1970). The sentence's status
// is not looked at: a receiver that has no position yet may still keep the time.
std::optional<GpsClockReading> ReadGpsClock(std::string_view text);

// UTC seconds of a sentence alone ("$GPRMC" or "$GNRMC" somewhere in text).
std::optional<double> SentenceUtcSeconds(std::string_view text);

// The zone whose whole quarter hours come nearest to an offset (recorder minus UTC, seconds):
// "UTC+02:00", "UTC-03:30"; nothing when no zone on earth is that far (beyond -12 h / +14 h).
std::optional<int> ZoneMinutesFor(double offsetSeconds);
std::string ZoneText(int minutes);

// UTC seconds as "YYYY-MM-DDTHH:MM:SSZ" (milliseconds added when the time has a fraction).
std::string IsoUtc(double utcSeconds);

}  // namespace vembra
