#pragma once
// The record list of the record search panel: index entries grouped into spans (rows), each
// with its event code. The panel and the command line share it.
//
// Grouping: a span starts with an entry E0 whose event code and class hold for the span; the
// next entry joins unless it carries the recording-starts-here flag or another class, and,
// for event spans (code other than 1, "Record Start"), unless a gap of more than one second
// lies before it. Normal recordings thus join across gaps; event spans only while touching.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "storage/MediumIndex.h"

namespace vembra {

// Event codes of a span, from its first entry's class and event type.
inline constexpr int kEventRecordStart = 1;
int EventCodeOf(std::uint8_t entryClass, std::uint16_t eventType);
// The name shown in a row for an event code (codes 1-8).
std::string_view EventNameOf(std::uint8_t entryClass, std::uint16_t eventType);
// Reverse lookup for the filter's column title: names for 1-7, "EVENT TYPE" otherwise.
std::string_view EventCodeTitle(int code);
// Every row name: the name a row with this code shows ("EVENT TYPE" outside 1-8).
std::string_view EventCodeName(int code);

enum class EntryTimeMode {
    Recorder,  // the 6-byte time as if it were UTC (the command line's "recorder seconds")
    Display,   // local time when the zone flag is 0, else UTC (+3600 s for flag 1), plus a base
};

// The time of one of an entry's 6-byte times in the chosen mode; nothing when it does not convert.
std::optional<std::int64_t> EntryTime(const std::uint8_t* time6, std::uint8_t zoneFlag, EntryTimeMode mode,
                                      std::int64_t displayBase = 0);

struct RecordRow {
    int row = 0;                              // 1-based, in list order
    std::vector<const ListedEntry*> entries;  // the span's entries, first one first
    const ListedEntry* following = nullptr;   // the entry after the span (next row's first)
    std::optional<std::int64_t> start;        // seconds
    std::optional<std::int64_t> end;
    int eventCode = kEventRecordStart;
    std::string_view eventName;
};

// Walks the index from its first entry; filter 0 lists every span, another code only spans
// with that code. Spans whose first entry's fifth u16 (+236) is 504 are left out.
std::vector<RecordRow> BuildRecordList(const CMediumIndex& index, int filter = 0,
                                       EntryTimeMode mode = EntryTimeMode::Recorder,
                                       std::int64_t displayBase = 0);

}  // namespace vembra
