#pragma once
// When recordings exist on a chosen day, minute by minute, for the calendar's hour and minute
// grids, and which days of a month hold recordings at all. Times are shown seconds: the
// recorder's wall clock (with the time-zone offset) counted like UTC seconds, so a day is
// 86400 of them from a multiple of 86400.

#include <array>
#include <cstdint>
#include <vector>

namespace vembra {

struct DaySpan {
    std::int64_t start = 0;  // shown seconds, inclusive
    std::int64_t end = 0;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;
// The day (days since 1970-01-01) of a shown time; before 1970 rounds down.
inline std::int64_t DayOf(std::int64_t t) {
    return t >= 0 ? t / kSecondsPerDay : -((-t + kSecondsPerDay - 1) / kSecondsPerDay);
}

// Grid cell values: 0 no recording, 1 or 2 covered; anything else shows red.
inline constexpr int kCellEmpty = 0;
inline constexpr int kCellCovered = 2;
// The grids' colours, 0x00BBGGRR.
inline constexpr std::uint32_t kCellGrey = 0x686868;
inline constexpr std::uint32_t kCellGreen = 0x00FF00;
inline constexpr std::uint32_t kCellRed = 0x0000FF;
inline std::uint32_t CellColour(int value) {
    return value == 0 ? kCellGrey : (value == 1 || value == 2) ? kCellGreen : kCellRed;
}

class DayMap {
public:
    DayMap() { Clear(); }
    // Rebuilds the flags and owners of day (days since 1970) from the rows (row n = spans[n]).
    void Build(std::int64_t day, const std::vector<DaySpan>& spans);
    void Clear();

    std::int64_t Day() const { return m_day; }
    std::int64_t DayStart() const { return m_day * kSecondsPerDay; }
    int MinuteFlag(int hour, int minute) const { return m_minutes[Index(hour, minute)]; }
    int HourFlag(int hour) const { return m_hours[static_cast<std::size_t>(hour)]; }
    int MinuteOwner(int hour, int minute) const { return m_owners[Index(hour, minute)]; }
    // The minute flags of one hour (grey when hour is -1: nothing shown).
    std::array<int, 60> MinutesOfHour(int hour) const;
    const std::array<int, 24>& Hours() const { return m_hours; }

    int selectedHour = -1;
    int selectedMinute = 0;
    bool update = false;

private:
    static std::size_t Index(int hour, int minute) { return static_cast<std::size_t>(hour * 60 + minute); }
    std::int64_t m_day = 0;
    std::array<int, 24 * 60> m_minutes{};
    std::array<int, 24> m_hours{};
    std::array<int, 24 * 60> m_owners{};
};

// Every day (days since 1970) that a span touches, from its start's day to its end's day,
// each once, in ascending order.
std::vector<std::int64_t> CalendarDays(const std::vector<DaySpan>& spans);

}  // namespace vembra
