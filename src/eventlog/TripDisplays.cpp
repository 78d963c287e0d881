/*
 * Turns a trip log's entries into compact points for the input and event displays, and buckets
 * those points into strip columns on request. Load must run before Columns, which reads only
 * m_points.
 */
#include "eventlog/TripDisplays.h"

namespace vembra::eventlog {

void TripDisplays::Load(const std::vector<LogEntry>& entries, std::int64_t dayBase, std::int64_t plotBase) {
    m_points.clear();
    for (const auto& e : entries) {
        // Invalid entries and entries earlier than dayBase are skipped.
        if (!e.valid || e.seconds < dayBase) continue;
        TripPoint p;
        p.t = e.seconds - plotBase;
        p.inputState = e.inputState;
        for (std::size_t f = 0; f < e.flags.size(); ++f)
            if (e.flags[f]) p.flags = static_cast<std::uint16_t>(p.flags | (1u << f));
        m_points.push_back(p);
    }
}

std::vector<TripColumn> TripDisplays::Columns(int count,
                                              const std::function<int(std::int64_t)>& columnOf) const {
    std::vector<TripColumn> out(static_cast<std::size_t>(std::max(count, 0)));
    for (const auto& p : m_points) {
        const int c = columnOf(p.t);
        if (c < 0 || c >= count) continue;
        auto& col = out[static_cast<std::size_t>(c)];
        // Later points in m_points overwrite the input state, so the last one wins; flags
        // accumulate with OR.
        col.inputState = p.inputState;
        col.flags = static_cast<std::uint16_t>(col.flags | p.flags);
    }
    return out;
}

}  // namespace vembra::eventlog
