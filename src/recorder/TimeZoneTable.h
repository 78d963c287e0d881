#pragma once
// The recorder's time-zone table: 41 fixed rows, row 0 the computer's own standard zone.
// The configuration sector stores a zone code and the offset + 43200; the dialogs and the
// player settings use the row index. Several rows share a zone code, so a card that holds
// only the code comes back as the first row with it (a half or quarter hour is lost).

#include <array>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

namespace vembra::recorder {

// Offsets are stored shifted by twelve hours so that every zone is a positive number.
inline constexpr int kZoneOffsetBias = 43200;
inline constexpr int kTimeZoneRows = 41;

struct TimeZoneRow {
    int offsetSeconds;  // east of UTC
    int zoneCode;
    std::string_view name;
};

class CTimeZoneTable {
public:
    // Row 0 takes the given standard offset (seconds east of UTC).
    explicit CTimeZoneTable(int localStandardOffset);
    // Row 0 from this computer's time-zone rules (TZ or /etc/localtime).
    static CTimeZoneTable FromSystem();

    const TimeZoneRow& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    bool ValidRow(int row) const { return row >= 0 && row < kTimeZoneRows; }

    // The first row from 1 whose offset + 43200 equals biasedOffset; -1 when none does.
    int RowOfOffset(int biasedOffset) const;
    // The zone code of that row; -1 when none.
    int ZoneCodeOfOffset(int biasedOffset) const;
    // The first row from 1 with that zone code; -1 when none.
    int RowOfZoneCode(int zoneCode) const;

private:
    std::array<TimeZoneRow, kTimeZoneRows> m_rows;
};

// The computer's standard (not daylight-saving) offset in seconds east of UTC.
int SystemStandardOffset();

// Daylight-saving start and end instants (seconds since 1970) of the computer's zone for
// `years` consecutive years from firstYear; a pair is 0, 0 for a year without daylight
// saving. In the southern hemisphere the start falls late in the year and the end early.
std::vector<std::pair<std::int64_t, std::int64_t>> SystemDstTransitions(int firstYear, int years);

}  // namespace vembra::recorder
