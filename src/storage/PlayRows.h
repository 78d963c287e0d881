#pragma once
// The rows of the main window's record list: the source panel's rows (CBackupPanelModel builds
// them from the record list, RecordList.h), with what playing, finding the current row and
// showing the row need. The panel's rows are the only ones built, so both lists agree on
// what row N is.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/RecordList.h"

namespace vembra {

struct PlayRow {
    const ListedEntry* entry = nullptr;  // the span's first index entry: what the engine plays
    std::int64_t start = 0;              // recorder seconds, relative to the day base
    std::int64_t end = 0;
    int startEvent = 0;  // 0: play from the start of the entry
    // Compared with a channel's current time to find the row being played.
    std::int64_t indexTime = 0;
    int eventCode = kEventRecordStart;
    std::string eventName;
};

// The row being played at time t: searching from the last row towards the first, the first
// whose index time is not after t; -1 when none is (or t is 0: nothing played yet).
int FindCurrentRow(const std::vector<PlayRow>& rows, std::int64_t t);

// The three columns "RECORD TIME", "TIME END", "Total Times" of a row, the times shown with
// the time-zone offset and the day base added ("YYYY-MM-DD HH:MM:SS", "HH:MM:SS").
std::array<std::string, 3> PlayRowColumns(const PlayRow& row, std::int64_t dayBase, int zoneOffsetSeconds);

}  // namespace vembra
