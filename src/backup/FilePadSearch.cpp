/*
 * Finds backup files for the file pad by the date in their names. NameDate reads that date as a
 * UTC day start, MakePadRange widens two days to a half-open span of whole days, and FilePadFiles
 * keeps a vehicle folder's ".sd" plain files whose name date falls in that span. A folder that
 * cannot be read gives an empty list.
 */
#include "backup/FilePadSearch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "storage/CivilTime.h"

namespace vembra {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDay = 86400;

// Floors to the day's 00:00:00 for negative times too: % keeps the sign, so t = -1 gives r = -1,
// adjusted to 86399, and the result is -86400.
std::int64_t DayStart(std::int64_t t) {
    const std::int64_t r = t % kDay;
    return t - (r < 0 ? r + kDay : r);
}

}  // namespace

std::int64_t NameDate(const std::string& fileName) {
    const std::size_t first = fileName.find('_');
    if (first == std::string::npos) return 0;
    const std::size_t second = fileName.find('_', first + 1);
    // With no second "_" the rest of the name is taken, so "a_2016-07-15.sd" gives
    // "2016-07-15.sd"; the scan stops after the day, so ".sd" does not matter.
    const std::string part =
        fileName.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    int year = 0, month = 0, day = 0;
    if (std::sscanf(part.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return 0;
    // Years before 1970, and dates UtcSeconds refuses, give 0, the same as no date.
    if (year < 1970) return 0;
    return UtcSeconds(year, month, day, 0, 0, 0).value_or(0);
}

std::vector<std::string> VehicleFolders(const std::string& backupFolder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(backupFolder, ec))
        if (e.is_directory(ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

PadRange MakePadRange(std::int64_t beginDay, std::int64_t endDay) {
    // A begin day equal to the end day gives [day start, day start + 86400).
    return {DayStart(beginDay), DayStart(endDay) + kDay};
}

std::vector<std::string> FilePadFiles(const std::string& vehicleFolder, const PadRange& range) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(vehicleFolder, ec)) {
        if (!e.is_regular_file(ec) || e.path().extension() != ".sd") continue;
        const std::int64_t t = NameDate(e.path().filename().string());
        if (t >= range.begin && t < range.end) out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vembra
