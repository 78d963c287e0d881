// vembra2 list: the recordings of a source, as rows of the record list or as index entries.

#include <algorithm>
#include <cstdio>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "storage/RecordList.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 list SOURCE [--json] [--filter CODE] [--salvage]\n"
    "       vembra2 list SOURCE --entries [--json] [--salvage]\n\n"
    "Rows group index entries into recordings and events; --filter keeps rows of one event code:\n"
    "  1 Record Start, 2 G Sensor By Not Overwrite, 3 Push Button By Not Overwrite,\n"
    "  4 G Sensor By Event, 5 Push Button By Event, 6 Alarm Event, 7 Lean Angle By Event,\n"
    "  8 False Positive Event (0 lists all).\n"
    "--entries lists the index entries themselves, after table choice and recovery.\n"
    "Times in --json are recorder seconds (the recorder's clock read as UTC); null when unknown.\n"
    "With --salvage a last column (\"origin\" in --json) tells where each recording came from:\n"
    "the index, \"rebuilt\" from chunk trailers, or \"leftover\" of a partly overwritten one.\n";

// An unknown time becomes JSON null instead of a number.
Json TimeJson(const std::optional<std::int64_t>& t) {
    return t ? Json(static_cast<long long>(*t)) : Json();
}

// Index, and any origin not named here, prints as "index".
const char* OriginName(EntryOrigin origin) {
    switch (origin) {
        case EntryOrigin::Trailers:
            return "rebuilt";
        case EntryOrigin::Leftover:
            return "leftover";
        default:
            return "index";
    }
}

// A row is as salvaged as the least sure of its entries.
EntryOrigin RowOrigin(const RecordRow& r) {
    // std::max compares the enumerators, so this depends on how EntryOrigin orders them; a row
    // with no entries stays Index.
    EntryOrigin o = EntryOrigin::Index;
    for (const ListedEntry* e : r.entries) o = std::max(o, e->origin);
    return o;
}

// Lists the raw index entries in the order Entries() gives them, as one JSON object or one text
// line per entry.
int ListEntries(const CMediumIndex& index, bool json) {
    if (json) {
        Json list = Json::MakeArray();
        for (const ListedEntry& le : index.Entries()) {
            const IndexEntry& e = *le.entry;
            Json events = Json::MakeArray();
            // Events are read by position from 0 to EventCount()-1; each event time goes through
            // RecorderTimeToSeconds and may come out null.
            for (int k = 0; k < e.EventCount(); ++k) {
                const EventSlot ev = e.Event(k);
                events.Push(Json::Object{{"chunk", ev.chunk},
                                         {"time", TimeJson(RecorderTimeToSeconds(ev.time.data()))},
                                         {"type", static_cast<unsigned>(ev.type)}});
            }
            Json item(Json::Object{{"slot", le.slot},
                                   {"sequence", e.Sequence()},
                                   {"first_chunk", e.FirstChunk()},
                                   {"last_chunk", e.LastChunk()},
                                   {"start", TimeJson(e.Seconds(entry_off::kStartTime))},
                                   {"end", TimeJson(e.Seconds(entry_off::kEndTime))},
                                   {"class", static_cast<unsigned>(e.Class())},
                                   {"start_flag", static_cast<unsigned>(e.StartFlag())},
                                   {"rebuilt", static_cast<unsigned>(e.Rebuilt())},
                                   {"events", events}});
            // The origin key is added only for salvaged indexes, so unsalvaged output has no
            // origin key at all.
            if (index.Salvaged()) item.Set("origin", OriginName(le.origin));
            list.Push(std::move(item));
        }
        std::printf("%s\n", Json(Json::Object{{"entries", list}}).Dump().c_str());
        return 0;
    }
    // The header and the row format share field widths column by column; the ORIGIN column is
    // added to both only when salvaged, so the two stay aligned.
    std::printf("%5s %9s %10s %10s  %-19s  %-19s %5s %5s %7s %6s%s\n", "SLOT", "SEQUENCE", "FIRST", "LAST",
                "START", "END", "CLASS", "START", "REBUILT", "EVENTS", index.Salvaged() ? "  ORIGIN" : "");
    for (const ListedEntry& le : index.Entries()) {
        const IndexEntry& e = *le.entry;
        // Rebuilt prints as yes or -, unlike the JSON form, which gives its number.
        std::printf("%5u %9u %10u %10u  %-19s  %-19s %5u %5u %7s %6d%s%s\n", le.slot, e.Sequence(),
                    e.FirstChunk(), e.LastChunk(),
                    FormatRecorderTime(e.Seconds(entry_off::kStartTime)).c_str(),
                    FormatRecorderTime(e.Seconds(entry_off::kEndTime)).c_str(), e.Class(), e.StartFlag(),
                    e.Rebuilt() ? "yes" : "-", e.EventCount(), index.Salvaged() ? "  " : "",
                    index.Salvaged() ? OriginName(le.origin) : "");
    }
    return 0;
}

int ListRows(const CMediumIndex& index, int filter, bool json) {
    // BuildRecordList groups entries into rows; a filter of 0 keeps every event code, as the usage
    // text says.
    const auto rows = BuildRecordList(index, filter);
    if (json) {
        Json list = Json::MakeArray();
        for (const RecordRow& r : rows) {
            Json seqs = Json::MakeArray();
            // A row names its entries by sequence number, not by slot.
            for (const ListedEntry* le : r.entries) seqs.Push(le->entry->Sequence());
            Json item(Json::Object{{"row", r.row},
                                   {"start", TimeJson(r.start)},
                                   {"end", TimeJson(r.end)},
                                   {"event_code", r.eventCode},
                                   {"event", r.eventName},
                                   {"entries", seqs}});
            if (index.Salvaged()) item.Set("origin", OriginName(RowOrigin(r)));
            list.Push(std::move(item));
        }
        std::printf("%s\n", Json(Json::Object{{"rows", list}}).Dump().c_str());
        return 0;
    }
    const bool salvaged = index.Salvaged();
    // The salvaged header adds an ORIGIN column after Total Times padded to 11, matching the %-11s
    // duration of the rows below.
    if (salvaged)
        std::printf("%4s  %-19s  %-28s  %-19s  %-11s  %s\n", "", "RECORD TIME", "EVENT TYPE", "TIME END",
                    "Total Times", "ORIGIN");
    else
        std::printf("%4s  %-19s  %-28s  %-19s  %s\n", "", "RECORD TIME", "EVENT TYPE", "TIME END",
                    "Total Times");
    for (const RecordRow& r : rows) {
        // A duration needs both ends: start 100 and end 190 gives FormatDuration(90); if either
        // end is missing, "-" is printed.
        const std::string duration = r.start && r.end ? FormatDuration(*r.end - *r.start) : "-";
        // %-28.*s pads the event name to 28 columns while printing exactly size() characters of
        // it.
        std::printf("%4d  %-19s  %-28.*s  %-19s  ", r.row, FormatRecorderTime(r.start).c_str(),
                    static_cast<int>(r.eventName.size()), r.eventName.data(),
                    FormatRecorderTime(r.end).c_str());
        if (salvaged)
            std::printf("%-11s  %s\n", duration.c_str(), OriginName(RowOrigin(r)));
        else
            std::printf("%s\n", duration.c_str());
    }
    return 0;
}

int RunList(const std::vector<std::string>& args) {
    // --filter is the only option that takes a value; SOURCE is the single positional word.
    const Args parsed(args, {{"--json", "--entries", kSalvageFlag}, {"--filter"}, 1, 1});
    const bool entries = parsed.Flag("--entries");
    // filter stays empty when --filter is absent, so "--filter 0 --entries" is still refused
    // below, because an optional holding 0 is still engaged.
    const auto filter = parsed.IntOption("--filter", 0, 8);
    if (entries && filter) throw UsageError("--filter applies to rows, not to --entries");
    const auto src = OpenRecordingSource(parsed.Positional()[0], false, parsed.Flag(kSalvageFlag));
    if (entries) return ListEntries(*src->index, parsed.Flag("--json"));
    // Without --filter the value 0 is used, which lists every row.
    return ListRows(*src->index, static_cast<int>(filter.value_or(0)), parsed.Flag("--json"));
}

const CommandRegistration kList{
    {"list", "list the recordings (rows or index entries) of a source", kUsage, RunList}};

}  // namespace
}  // namespace vembra::cli
