// vembra2 info: what a recording source is: kind, card id, block count, format time, entries.

#include <cstdio>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 info SOURCE [--json] [--salvage]\n\n"
    "SOURCE is a backup file (.sd), stream file (.ts), index file (.idx), car2://N (drive N of\n"
    "'vembra2 drives'), or the path of a card image or block device.\n"
    "--json prints {\"kind\", \"card_id\", \"block_count\", \"format_time\", \"entries\"}; the card\n"
    "fields are null for file media and times are recorder seconds (the recorder's clock read as UTC).\n"
    "With --salvage --json adds \"salvage\": the notes and the counts of entries from the index,\n"
    "rebuilt from chunk trailers and leftovers of partly overwritten recordings.\n";

int RunInfo(const std::vector<std::string>& args) {
    // --json and the salvage flag are switches; SOURCE is the single positional word, read below
    // without a size check.
    const Args parsed(args, {{"--json", kSalvageFlag}, {}, 1, 1});
    const bool salvage = parsed.Flag(kSalvageFlag);
    const auto src = OpenRecordingSource(parsed.Positional()[0], true, salvage);
    const CMediumIndex& index = *src->index;
    // A salvage without a valid header copy has no card fields to show (its notes say why).
    const bool card = src->address.kind == kSourceCard && (!salvage || index.HasCardHeader());
    // A source flagged empty reports 0 entries, whatever the index's entry list holds.
    const std::size_t entries = src->empty ? 0 : index.Entries().size();
    std::optional<std::int64_t> formatTime;
    // formatTime stays empty for file media and header-less salvages, and RecorderTimeToSeconds
    // may leave it empty too; both cases print as JSON null below.
    if (card) formatTime = RecorderTimeToSeconds(index.Header().FormatTime());

    if (parsed.Flag("--json")) {
        Json out = Json::MakeObject();
        out.Set("kind", src->address.kind);
        // Each card field becomes JSON null when card is false, which is what the usage text
        // promises for file media.
        out.Set("card_id", card ? Json(index.Header().CardId()) : Json());
        out.Set("block_count", card ? Json(static_cast<unsigned>(index.Header().BlockCount())) : Json());
        out.Set("format_time", card && formatTime ? Json(static_cast<long long>(*formatTime)) : Json());
        out.Set("entries", entries);
        if (salvage) {
            const SalvageReport& r = index.Salvage();
            Json notes = Json::MakeArray();
            for (const std::string& n : r.notes) notes.Push(n);
            out.Set(
                "salvage",
                Json(Json::Object{{"header_copy", r.headerCopy ? Json(std::string(1, r.headerCopy)) : Json()},
                                  {"card_id_from_trailers", r.cardIdFromTrailers},
                                  {"from_index", r.fromIndex},
                                  {"rebuilt", r.rebuilt},
                                  {"leftovers", r.leftovers},
                                  {"notes", notes}}));
        }
        std::printf("%s\n", out.Dump().c_str());
        return 0;
    }
    std::printf("source       %s\n", src->given.c_str());
    std::printf("kind         %d (%s)\n", src->address.kind, KindName(src->address.kind));
    if (card) {
        std::printf("card id      %u\n", index.Header().CardId());
        // Each block counts as 16 MiB of recordings, so for example 512 blocks prints "512 (8192
        // MiB of recordings)".
        std::printf("blocks       %u (%u MiB of recordings)\n", index.Header().BlockCount(),
                    index.Header().BlockCount() * 16u);
        std::printf("formatted    %s\n", FormatRecorderTime(formatTime).c_str());
    }
    // The entry count is printed for every kind, card or not.
    std::printf("entries      %zu\n", entries);
    return 0;
}

const CommandRegistration kInfo{
    {"info", "show what a card, backup, stream or index file holds", kUsage, RunInfo}};

}  // namespace
}  // namespace vembra::cli
