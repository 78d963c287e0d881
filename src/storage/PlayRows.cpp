/*
 * Finds the row being played by scanning the rows backwards for the last index time not after t,
 * and turns a row into three display columns.
 */
#include "storage/PlayRows.h"

#include "storage/CivilTime.h"

namespace vembra {

int FindCurrentRow(const std::vector<PlayRow>& rows, std::int64_t t) {
    if (t == 0) return -1;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i)
        if (rows[static_cast<std::size_t>(i)].indexTime <= t) return i;
    return -1;
}

std::array<std::string, 3> PlayRowColumns(const PlayRow& row, std::int64_t dayBase, int zoneOffsetSeconds) {
    const std::int64_t shift = dayBase + zoneOffsetSeconds;
    const std::string end = FormatUtc(row.end + shift);
    // Only the last eight characters of the formatted end, its clock time, are kept.
    return {FormatUtc(row.start + shift), end.substr(end.size() - 8), FormatSpan(row.end - row.start)};
}

}  // namespace vembra
