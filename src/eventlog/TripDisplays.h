#pragma once
// What the main window's input display and event display show of a loaded trip log: the
// input state and the flags of every entry that lies on or after the day base, squeezed into
// the columns of the G-sensor strip above them so that all three share one time scale. Plain
// data: the widget only paints the columns.

#include <cstdint>
#include <functional>
#include <vector>

#include "eventlog/CEventLog.h"

namespace vembra::eventlog {

struct TripPoint {
    std::int64_t t = 0;  // seconds on the strip's scale (the entry's time less the plot base)
    int inputState = 0;
    std::uint16_t flags = 0;  // bit f set when flag f (Flag) is set
};

struct TripColumn {
    int inputState = -1;      // the last entry's of the column; -1 when no entry falls in it
    std::uint16_t flags = 0;  // every flag set by any entry of the column
    bool Empty() const { return inputState < 0; }
};

class TripDisplays {
public:
    // Keeps the entries to draw: rows with a valid time not before dayBase (0: no day base,
    // all of them), placed at their seconds less plotBase.
    void Load(const std::vector<LogEntry>& entries, std::int64_t dayBase, std::int64_t plotBase);
    void Clear() { m_points.clear(); }
    const std::vector<TripPoint>& Points() const { return m_points; }
    // One column per strip column; columnOf maps a time to its column (out of range: dropped).
    std::vector<TripColumn> Columns(int count, const std::function<int(std::int64_t)>& columnOf) const;

private:
    std::vector<TripPoint> m_points;
};

}  // namespace vembra::eventlog
