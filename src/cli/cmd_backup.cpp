// vembra2 backup: a raw backup (".sd") of chosen recordings of a card or backup file.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/RecorderTimeArg.h"
#include "cli/SourceOpen.h"
#include "engine/CSourceBoxCtx.h"
#include "storage/RecordList.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 backup SOURCE OUT.sd (--rows N,... | --entries SEQ,... | --from T --to T) [--json]\n"
    "                      [--salvage]\n\n"
    "Copies whole recorder blocks of a card (or of another backup file) into a backup file, as\n"
    "the backup panel's RAW backup does: entries in the order chosen, each in its own 16 MiB slot,\n"
    "chunks byte for byte, chunks that do not read valid left as zero holes.\n\n"
    "  --rows      rows of 'vembra2 list SOURCE' (each row brings all its entries)\n"
    "  --entries   index entries by sequence ('vembra2 list SOURCE --entries')\n"
    "  --from/--to every entry whose time overlaps the range (at most 4096 entries); T is\n"
    "              recorder seconds or \"YYYY-MM-DD HH:MM:SS\" on the recorder's clock\n\n"
    "Progress goes to stderr. The file is written under a name ending in .part and renamed to\n"
    "OUT.sd only when it is complete and holds at least one chunk; a backup that fails leaves no\n"
    "file behind (an earlier OUT.sd stays as it was). Stream (.ts) and index (.idx) files cannot\n"
    "be backed up this way.\n\n"
    "Exit codes: 0 done, 2 wrong arguments, 3 cannot open, 4 not a recorder card, 5 card\n"
    "unreadable, 6 no recordings, 8 no chunk of the chosen entries read valid (nothing copied),\n"
    "1 any other failure.\n";

// Splits on commas and parses each item in the range 1 to 0xFFFFFFFF; repeated values are kept
// here and dropped later when entries are taken. An empty text yields no items and is a
// UsageError.
std::vector<long long> ParseList(const std::string& text, const std::string& what) {
    std::vector<long long> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(ParseIntArg(item, what, 1, 0xFFFFFFFFLL));
    if (out.empty()) throw UsageError(what + ": expected a comma-separated list");
    return out;
}

// A single stderr progress line redrawn with a carriage return; m_last is -1 while no line is
// open.
class StderrProgress {
public:
    void Show(int percent) {
        // Skips the redraw when the percent is unchanged, so polling every 50 ms does not flood
        // stderr.
        if (percent == m_last) return;
        m_last = percent;
        std::fprintf(stderr, "\rbackup: %3d%%", percent);
        if (percent >= 100) std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // Ends the progress line before a message.
    void Break() {
        // Only a line that was started and not finished at 100 needs its own newline.
        if (m_last >= 0 && m_last < 100) std::fputc('\n', stderr);
        m_last = -1;
    }

private:
    int m_last = -1;
};

int RunBackup(const std::vector<std::string>& args) {
    // Takes the flags, the value options and exactly two positionals, SOURCE and OUT.sd.
    const Args parsed(args, {{"--json", kSalvageFlag}, {"--rows", "--entries", "--from", "--to"}, 2, 2});
    const std::string& out = parsed.Positional()[1];
    // --from and --to count as one mode together; a missing partner is caught in the time branch.
    const int modes = (parsed.Option("--rows") ? 1 : 0) + (parsed.Option("--entries") ? 1 : 0) +
                      (parsed.Option("--from") || parsed.Option("--to") ? 1 : 0);
    if (modes != 1) throw UsageError("choose exactly one of --rows, --entries or --from/--to");
    // Requiring length 4 demands at least one character before ".sd", so a bare ".sd" is refused.
    if (out.size() < 4 || out.compare(out.size() - 3, 3, ".sd") != 0)
        throw UsageError("the backup file name must end in .sd: " + out);

    const auto src = OpenRecordingSource(parsed.Positional()[0], false, parsed.Flag(kSalvageFlag));
    const int kind = src->address.kind;
    if (!AllowsEntryBackup(kind))
        throw CommandError("cannot back up " + src->given +
                           ": raw backups copy from recorder cards and backup files, not from " +
                           KindName(kind) + "s");

    CSourceHostBase host;
    CSourceBoxCtx ctx(host);
    ctx.SetSource(src->address);
    // A source whose first entry cannot be read ends with the unreadable exit code.
    if (!ctx.FirstEntry()) throw CommandError("card unreadable: " + src->given, kExitUnreadable);
    // Equal path strings catch the plain case; the stat comparison below also catches another name
    // for the same file, such as a link.
    if (ctx.Path() == out) throw CommandError("refusing to write the backup over its own source: " + out);
    {
        struct stat a {
        }, b{};
        // Only an existing OUT.sd is checked; a name that does not exist yet needs neither test.
        if (::stat(out.c_str(), &b) == 0) {
            if (::stat(ctx.Path().c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
                throw CommandError("refusing to write the backup over its own source: " + out);
            if (!S_ISREG(b.st_mode)) throw CommandError("not a regular file: " + out);
        }
    }

    std::vector<const ListedEntry*> chosen;
    // Keyed on the index entry, so an entry named twice, by two rows or a repeated sequence, is
    // copied once at its first position.
    std::set<const IndexEntry*> seen;
    auto take = [&](const ListedEntry* e) {
        if (seen.insert(e->entry).second) chosen.push_back(e);
    };
    if (const auto rows = parsed.Option("--rows")) {
        const auto list = BuildRecordList(ctx.Index());
        for (long long r : ParseList(*rows, "--rows")) {
            // Rows are numbered from 1, as the list command numbers them.
            if (r < 1 || r > static_cast<long long>(list.size()))
                throw CommandError("no row " + std::to_string(r) + " (the source lists " +
                                   std::to_string(list.size()) + " rows)");
            for (const ListedEntry* e : list[static_cast<std::size_t>(r - 1)].entries) take(e);
        }
    } else if (const auto seqs = parsed.Option("--entries")) {
        for (long long s : ParseList(*seqs, "--entries")) {
            const ListedEntry* found = nullptr;
            // A full scan per sequence; if two entries shared a sequence the last one would be
            // taken.
            for (const ListedEntry& e : ctx.AllEntries())
                if (e.entry->Sequence() == static_cast<std::uint32_t>(s)) found = &e;
            if (!found) throw CommandError("no index entry with sequence " + std::to_string(s));
            take(found);
        }
    } else {
        if (!parsed.Option("--from") || !parsed.Option("--to"))
            throw UsageError("--from and --to go together");
        const std::int64_t from = ParseRecorderTimeArg(*parsed.Option("--from"), "--from");
        const std::int64_t to = ParseRecorderTimeArg(*parsed.Option("--to"), "--to");
        if (from >= to) throw UsageError("--from must be earlier than --to");
        for (const ListedEntry& e : ctx.AllEntries()) {
            const auto start = e.entry->Seconds(entry_off::kStartTime);
            const auto end = e.entry->Seconds(entry_off::kEndTime);
            // Inclusive overlap: an entry ending exactly at --from or starting exactly at --to is
            // taken; entries lacking either time are skipped.
            if (!start || !end || *end < from || *start > to) continue;
            // Stops taking at the cap, so only --rows and --entries can reach the too-many error
            // below.
            if (chosen.size() >= kBackupMaxWriteEntries) break;
            take(&e);
        }
        if (chosen.empty())
            throw CommandError("no recording between " + FormatRecorderTime(from) + " and " +
                               FormatRecorderTime(to));
    }
    if (chosen.size() > kBackupMaxWriteEntries)
        throw CommandError("too many entries: a backup file holds at most " +
                           std::to_string(kBackupMaxWriteEntries));

    // The backup panel's progress: chunk sequences from the lowest first to the highest last.
    std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
    for (const ListedEntry* e : chosen) {
        lowest = std::min(lowest, e->entry->FirstChunk());
        highest = std::max(highest, e->entry->LastChunk());
    }

    host.playing = true;
    // A false return means the output could not be created; the errno is added when
    // LastBackupError is nonzero.
    if (!ctx.StartEntryBackup(out, chosen)) {
        const int err = ctx.LastBackupError();
        throw CommandError("cannot create " + out + (err ? std::string(": ") + std::strerror(err) : ""));
    }
    StderrProgress progress;
    // Polls the backup thread every 50 ms until it ends.
    while (ctx.HasLiveThread()) {
        const std::uint32_t seq = ctx.CurrentChunkSequence();
        // Maps the current chunk onto 0 to 90 percent: lowest 100, highest 300 and current 200
        // give 45. The guards skip a sequence below the range and a zero-width range that would
        // divide by zero; the 64-bit product cannot overflow, and 100 is shown only after a
        // completed outcome.
        if (seq >= lowest && highest > lowest)
            progress.Show(static_cast<int>(std::uint64_t{seq - lowest} * 90 / (highest - lowest)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ctx.Stop(-1);
    const BackupOutcome outcome = ctx.LastBackupOutcome();
    // No valid chunk at all gets its own exit code, separate from write failures.
    if (outcome == BackupOutcome::NothingCopied) {
        // Ends any open progress line so the error starts on a line of its own.
        progress.Break();
        throw CommandError("nothing backed up: none of the " + std::to_string(ctx.ChunksSkipped()) +
                               " chunks of the chosen entries reads valid (is the recorded data erased?); " +
                               out + " was not written",
                           kExitNoReadableData);
    }
    if (outcome != BackupOutcome::Completed) {
        progress.Break();
        const int err = ctx.LastBackupError();
        throw CommandError("backup failed while writing " + out +
                           (err ? std::string(": ") + std::strerror(err) : "") + "; nothing was kept");
    }
    progress.Show(100);

    if (parsed.Flag("--json")) {
        Json seqs = Json::MakeArray();
        for (const ListedEntry* e : chosen) seqs.Push(e->entry->Sequence());
        // card_header_copy is true only when the source kind is a card.
        std::printf("%s\n", Json(Json::Object{{"output", out},
                                              {"entries", seqs},
                                              {"chunks_written", ctx.ChunksWritten()},
                                              {"holes", ctx.ChunksSkipped()},
                                              {"card_header_copy", kind == kSourceCard}})
                                .Dump()
                                .c_str());
    } else {
        std::printf("backed up %zu entries to %s: %llu chunks, %llu holes\n", chosen.size(), out.c_str(),
                    static_cast<unsigned long long>(ctx.ChunksWritten()),
                    static_cast<unsigned long long>(ctx.ChunksSkipped()));
    }
    return 0;
}

const CommandRegistration kBackup{
    {"backup", "copy recordings of a card or backup file into a .sd file", kUsage, RunBackup}};

}  // namespace
}  // namespace vembra::cli
