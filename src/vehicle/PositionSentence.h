#pragma once
// Position sentences: the recorder's date and time followed by an NMEA 0183 recommended-
// minimum sentence ("$GPRMC" or "$GNRMC"), as carried by the 160-byte position text of each
// data record and by the lines of trip-log files.
//
//   2016/07/15  10:20:30 $GPRMC,102030,A,4807.038,N,01131.000,E,022.4,084.4,150716,,,A*6A
//   ^date at 0  ^time at 12
//
// Two parsers: the strict one (the live map) rejects a sentence at its first fault; the
// lenient one (trip logs and the position export) notes faults, keeps the recorder's date
// and time, and corrects the position by the offset table. -360 for latitude and longitude
// means "no position" everywhere.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vembra {

inline constexpr double kNoPosition = -360.0;
inline constexpr double kKnotsToKmh = 1.852;

struct PositionFix {
    std::int32_t invalid = 1;
    double latitude = kNoPosition;   // degrees, south negative, -90..90
    double longitude = kNoPosition;  // degrees, west negative, -180..180
    double speed = -1;               // km/h, 0..999999
    double course = -1;              // degrees, 0..360
    std::array<char, 11> date{};     // recorder date text, "YYYY/MM/DD"
    std::array<char, 13> time{};     // recorder time text, "hh:mm:ss"
    std::int64_t seconds = 0;        // filled when the fix is added to a point store
    std::int32_t zoneOffset = 0;     // seconds added to the recorder time when stored

    std::string_view DateText() const { return std::string_view(date.data()); }
    std::string_view TimeText() const { return std::string_view(time.data()); }
};

struct ParsedPosition {
    double latitude = kNoPosition;
    double longitude = kNoPosition;
    double speed = 0;   // km/h
    double course = 0;  // degrees
    std::string date;   // characters 0-9 of the text (lenient parser only)
    std::string time;   // characters 12-19
};

// Strict: false at the first fault (no sentence, no '*', mode indicator 'N' before the '*',
// status other than 'A', a misplaced '.', a hemisphere letter other than N/S or E/W, or no
// latitude and longitude at all).
bool ParsePositionStrict(std::string_view text, ParsedPosition& out);
// Lenient: faults of status, '.' or hemisphere mark the position invalid (-360) instead; a
// text with no '.' from the longitude field on, or without any position, is false. A valid
// position is corrected by the process-wide offset table.
bool ParsePositionLenient(std::string_view text, ParsedPosition& out);

// A fix from parsed values: invalid when latitude or longitude is -360; the numbers clamped
// to their ranges (-360 stays -360); the texts cut to their fields.
PositionFix MakeFix(double latitude, double longitude, double speed, double course, std::string_view date,
                    std::string_view time, std::int32_t zoneOffset);
PositionFix MakeEmptyFix();

// The trip-log point store: fixes in segments, for the map.
class CPositionStore {
public:
    struct Segment {
        std::vector<PositionFix> fixes;
        std::int64_t first = 0;  // seconds of its first fix
        std::int64_t last = 0;   // and of its last
    };

    void Reset();
    // Parses one text leniently and appends a valid fix to the first segment; false when the
    // text yields no valid position. A non-zero seconds is the fix's time (a trip-log row's own
    // time), in place of the text's date and time.
    bool ParseAndAppend(std::string_view text, std::int64_t seconds = 0);
    const std::vector<Segment>& Segments() const { return m_segments; }
    // Seconds added to the recorder time of every fix. Nothing in the system says which zone
    // the recorder's clock keeps, so fixes stay at recorder time (offset 0): that is the clock
    // the records, the index and the map's break rule all compare.
    std::int32_t ZoneOffset() const { return m_zoneOffset; }

private:
    std::vector<Segment> m_segments;
    std::int32_t m_zoneOffset = 0;
};

// Seconds (recorder clock read as UTC) of a fix's date ("YYYY/MM/DD") and time ("hh:mm:ss")
// texts; 0 when they do not read.
std::int64_t FixSeconds(std::string_view date, std::string_view time);

}  // namespace vembra
