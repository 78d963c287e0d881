#include "storage/PlayRows.h"

#include <cstdio>
#include <ctime>

namespace vembra {

int FindCurrentRow(const std::vector<PlayRow>& rows, std::int64_t t) {
    if (t == 0) return -1;
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i)
        if (rows[static_cast<std::size_t>(i)].indexTime <= t) return i;
    return -1;
}

std::string FormatRecorderSeconds(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds < 0 ? 0 : seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::array<std::string, 3> PlayRowColumns(const PlayRow& row, std::int64_t dayBase, int zoneOffsetSeconds) {
    const std::int64_t shift = dayBase + zoneOffsetSeconds;
    const std::string end = FormatRecorderSeconds(row.end + shift);
    const std::int64_t length = row.end > row.start ? row.end - row.start : 0;
    char total[32];
    std::snprintf(total, sizeof total, "%02lld:%02lld:%02lld", static_cast<long long>(length / 3600),
                  static_cast<long long>(length / 60 % 60), static_cast<long long>(length % 60));
    return {FormatRecorderSeconds(row.start + shift), end.substr(end.size() - 8), total};
}

}  // namespace vembra
