/*
 * Build clips each span to the chosen day and marks the minutes it touches, the hours holding
 * them, and the span row that owns each minute. CalendarDays lists the days the spans cover. Build
 * clears everything first, so a DayMap reflects only its last Build.
 */
#include "storage/DayMap.h"

#include <algorithm>
#include <set>

namespace vembra {

void DayMap::Clear() {
    m_minutes.fill(kCellEmpty);
    m_hours.fill(kCellEmpty);
    m_owners.fill(-1);
}

void DayMap::Build(std::int64_t day, const std::vector<DaySpan>& spans) {
    m_day = day;
    Clear();
    const std::int64_t dayStart = DayStart(), dayEnd = dayStart + kSecondsPerDay - 1;
    for (std::size_t row = 0; row < spans.size(); ++row) {
        const DaySpan& s = spans[row];
        // Inverted spans and spans lying wholly outside the day are skipped.
        if (s.end < s.start || s.start > dayEnd || s.end < dayStart) continue;
        const std::int64_t from = std::max(s.start, dayStart) - dayStart;
        const std::int64_t to = std::min(s.end, dayEnd) - dayStart;
        // Every minute the clipped span touches is marked, even partly; seconds 59 to 61 mark
        // minutes 0 and 1. A later row overwrites the owner of any minute it shares with an
        // earlier row.
        for (std::int64_t m = from / 60; m <= to / 60; ++m) {
            m_minutes[static_cast<std::size_t>(m)] = kCellCovered;
            m_owners[static_cast<std::size_t>(m)] = static_cast<int>(row);
            m_hours[static_cast<std::size_t>(m / 60)] = kCellCovered;
        }
    }
}

std::array<int, 60> DayMap::MinutesOfHour(int hour) const {
    std::array<int, 60> out{};
    if (hour < 0 || hour > 23) return out;
    for (int m = 0; m < 60; ++m) out[static_cast<std::size_t>(m)] = MinuteFlag(hour, m);
    return out;
}

std::vector<std::int64_t> CalendarDays(const std::vector<DaySpan>& spans) {
    std::set<std::int64_t> days;
    for (const DaySpan& s : spans) {
        // An inverted span counts only its start day.
        if (s.end < s.start) {
            days.insert(DayOf(s.start));
            continue;
        }
        for (std::int64_t d = DayOf(s.start); d <= DayOf(s.end); ++d) days.insert(d);
    }
    return {days.begin(), days.end()};
}

}  // namespace vembra
