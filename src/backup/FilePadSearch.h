#pragma once
// The file pad's search over a folder of backup files: one sub-folder per vehicle, files
// named "<anything>_<year>-<month>-<day>_<time>.sd" (what the file manager writes), found by
// the date in the name.

#include <cstdint>
#include <string>
#include <vector>

namespace vembra {

// The date in a backup file's name: the second part when the name is split at "_" (empty
// parts count, so "_2016-07-15_08-12-00.sd" gives "2016-07-15"), read as year-month-day at
// 00:00:00 (UTC seconds). A name without such a part, or a part with fewer than three
// numbers, gives 0.
std::int64_t NameDate(const std::string& fileName);

// The names of the sub-folders of the backup folder, sorted; empty when it cannot be read.
std::vector<std::string> VehicleFolders(const std::string& backupFolder);

// The searched range: from the begin day's 00:00:00 up to (not including) the day after the
// end day, so an end day equal to the begin day covers that whole day.
struct PadRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};
// Days as UTC seconds of any time within them.
PadRange MakePadRange(std::int64_t beginDay, std::int64_t endDay);

// The "*.sd" files of a vehicle folder whose name date lies in the range, sorted by name.
std::vector<std::string> FilePadFiles(const std::string& vehicleFolder, const PadRange& range);

}  // namespace vembra
