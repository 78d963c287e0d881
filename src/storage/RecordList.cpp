/*
 * Maps an entry's class and event type to event codes and names, converts an entry's 6-byte time
 * to seconds, and groups the index's entries into rows. BuildRecordList walks the index once
 * through First and Next. It takes each span's code from the span's first entry, extends the span
 * entry by entry, and then decides whether to keep the row. Each entry is visited once, because
 * the next span starts at the entry that ended the previous one.
 */
#include "storage/RecordList.h"

#include <ctime>

namespace vembra {

namespace {
// The fifth u16 of an entry that marks a span the list leaves out.
constexpr std::uint16_t kHiddenSpanMark = 504;
}  // namespace

int EventCodeOf(std::uint8_t cls, std::uint16_t type) {
    // Class 1 gives 8 only for type 64, else 2; class 2 always gives 3; any other class goes by
    // type, and unknown types fall back to Record Start.
    if (cls == 1) return type == 64 ? 8 : 2;
    if (cls == 2) return 3;
    switch (type) {
        case 1:
            return 4;
        case 2:
            return 5;
        case 8:
            return 6;
        case 32:
            return 7;
        case 64:
            return 8;
        default:
            return kEventRecordStart;
    }
}

std::string_view EventCodeName(int code) {
    switch (code) {
        case 1:
            return "Record Start";
        case 2:
            return "G Sensor By Not Overwrite";
        case 3:
            return "Push Button By Not Overwrite";
        case 4:
            return "G Sensor By Event";
        case 5:
            return "Push Button By Event";
        case 6:
            return "Alarm Event";
        case 7:
            return "Lean Angle By Event";
        case 8:
            return "False Positive Event";
        default:
            return "EVENT TYPE";
    }
}

std::string_view EventNameOf(std::uint8_t cls, std::uint16_t type) {
    return EventCodeName(EventCodeOf(cls, type));
}

std::string_view EventCodeTitle(int code) {
    // Code 8 gets the same title as an unknown code, so the filter title names only codes 1 to 7.
    return code >= 1 && code <= 7 ? EventCodeName(code) : "EVENT TYPE";
}

std::optional<std::int64_t> EntryTime(const std::uint8_t* t, std::uint8_t zoneFlag, EntryTimeMode mode,
                                      std::int64_t displayBase) {
    const auto utc = RecorderTimeToSeconds(t);
    if (!utc) return std::nullopt;
    if (mode == EntryTimeMode::Recorder) return utc;
    // A nonzero flag treats the time as UTC and adds an hour only for flag 1: with flag 1 and base
    // 0, a time of 00:00:00 becomes 01:00:00.
    if (zoneFlag != 0) return *utc + (zoneFlag == 1 ? 3600 : 0) + displayBase;
    std::tm tm{};
    tm.tm_year = t[0] - 100;
    tm.tm_mon = t[1] - 1;
    tm.tm_mday = t[2];
    tm.tm_hour = t[3];
    tm.tm_min = t[4];
    tm.tm_sec = t[5];
    tm.tm_isdst = -1;
    const std::time_t local = std::mktime(&tm);
    // mktime returns -1 for a time it cannot represent, and that case yields no value.
    if (local == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(local) + displayBase;
}

std::vector<RecordRow> BuildRecordList(const CMediumIndex& index, int filter, EntryTimeMode mode,
                                       std::int64_t displayBase) {
    std::vector<RecordRow> rows;
    const auto startOf = [&](const ListedEntry* e) {
        return EntryTime(e->entry->StartTime(), e->entry->ZoneFlag(), mode, displayBase);
    };
    const auto endOf = [&](const ListedEntry* e) {
        return EntryTime(e->entry->EndTime(), e->entry->ZoneFlag(), mode, displayBase);
    };
    const ListedEntry* e = index.First();
    while (e) {
        RecordRow row;
        const IndexEntry& e0 = *e->entry;
        row.eventCode = EventCodeOf(e0.Class(), e0.EventType());
        row.eventName = EventCodeName(row.eventCode);
        const std::uint8_t k0 = e0.Class();
        row.start = startOf(e);
        const ListedEntry* cur = e;
        const ListedEntry* next = nullptr;
        for (;;) {
            row.entries.push_back(cur);
            row.end = endOf(cur);
            next = index.Next(cur);
            // A span ends at the end of the index, at an entry flagged as a recording start, or at
            // a change of class; next then becomes the following row's first entry.
            if (!next || next->entry->StartFlag() || next->entry->Class() != k0) break;
            if (row.eventCode != kEventRecordStart) {
                // Only touching entries join an event span; an unknown time never touches.
                const auto nextStart = startOf(next);
                // With an end of 100, a next start of 101 joins the span, but 102 does not.
                if (!row.end || !nextStart || *row.end + 1 < *nextStart) break;
            }
            cur = next;
        }
        row.following = next;
        // Hidden and filtered-out spans are still walked past, so their entries never start or
        // join another row.
        const bool hidden = e0.Word(4) == kHiddenSpanMark;
        if (!hidden && (filter == 0 || filter == row.eventCode)) {
            // Row numbers count kept rows only, so they stay 1, 2, 3 even after spans are skipped.
            row.row = static_cast<int>(rows.size()) + 1;
            rows.push_back(std::move(row));
        }
        e = next;
    }
    return rows;
}

}  // namespace vembra
