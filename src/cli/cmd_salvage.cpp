// vembra2 salvage: every recording the salvage load finds on a damaged card or backup, copied
// into a new backup file with a clean index, so that the copy opens through the normal load.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "engine/CSourceBoxCtx.h"
#include "export/Sha256Manifest.h"

namespace vembra::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: vembra2 salvage SOURCE OUT.sd [--json]\n\n"
    "Reads a card, card image or backup file (.sd) whose header or index is damaged through the\n"
    "salvage load (as 'vembra2 list SOURCE --salvage' shows it: the valid header copy, what the\n"
    "index tables still hold, recordings rebuilt from the chunk trailers and leftovers of partly\n"
    "overwritten recordings) and copies every recording found into OUT.sd, each in its own slot\n"
    "with a fresh index entry, chunks byte for byte. A backup file holds at most 4096 entries;\n"
    "more continue in OUT-2.sd, OUT-3.sd, ... SHA256SUMS beside them lists their hashes.\n"
    "The source is only read. What was taken from where goes to stderr.\n\n"
    "Exit codes: 0 done, 2 wrong arguments, 3 cannot open, 6 no recordings found,\n"
    "8 no chunk read valid (nothing written), 1 any other failure.\n";

// Part 0 keeps OUT as given; a later part drops the three-character ".sd" and appends
// "-<part+1>.sd", so for "trip.sd" part 1 is "trip-2.sd" and part 2 is "trip-3.sd". This relies on
// RunSalvage having checked the suffix.
std::string PartName(const std::string& out, std::size_t part) {
    if (part == 0) return out;
    return out.substr(0, out.size() - 3) + "-" + std::to_string(part + 1) + ".sd";
}

// Compares device and inode, so a relative path or a link that reaches the source file is still
// caught. It gives false when either stat fails, for example when the output does not exist yet.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int RunSalvage(const std::vector<std::string>& args) {
    const Args parsed(args, {{"--json"}, {}, 2, 2});
    const std::string& out = parsed.Positional()[1];
    // The length check needs at least one character before ".sd". The suffix test is
    // case-sensitive, so "OUT.SD" is refused.
    if (out.size() < 4 || out.compare(out.size() - 3, 3, ".sd") != 0)
        throw UsageError("the backup file name must end in .sd: " + out);

    const auto src = OpenRecordingSource(parsed.Positional()[0], false, true);
    const int kind = src->address.kind;
    // Only kinds that allow an entry backup (cards and backup files) pass; the refusal message
    // names the source's kind.
    if (!AllowsEntryBackup(kind))
        throw CommandError("cannot salvage " + src->given +
                           ": salvage copies from recorder cards and backup files, not from " +
                           KindName(kind) + "s");

    // The host object is shared with ctx; its playing flag is set before each part's backup
    // starts.
    CSourceHostBase host;
    CSourceBoxCtx ctx(host);
    ctx.SetSource(src->address);
    // FirstEntry loads the entries; when none are found the command exits with the no-recordings
    // code before any file is touched.
    if (!ctx.FirstEntry()) throw CommandError("no recordings found on " + src->given, kExitNoRecordings);
    const std::vector<ListedEntry>& all = ctx.AllEntries();
    // This is a ceiling division. With 4096 entries per file as the usage says, 4097 entries give
    // (4097 + 4095) / 4096 = 2 parts.
    const std::size_t parts = (all.size() + kBackupMaxWriteEntries - 1) / kBackupMaxWriteEntries;
    // Every part name is checked before the first part is written, so a clash stops the command
    // with nothing created.
    for (std::size_t p = 0; p < parts; ++p) {
        const std::string name = PartName(out, p);
        // Plain string equality catches the identical path; SameFile catches any other path to the
        // same file.
        if (name == ctx.Path() || SameFile(name, ctx.Path()))
            throw CommandError("refusing to write the salvaged copy over its own source: " + name);
        struct stat st {};
        // An existing regular file passes the check, while a directory or device of that name is
        // refused.
        if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw CommandError("not a regular file: " + name);
    }

    std::vector<std::string> written;
    std::uint64_t chunks = 0, holes = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        const std::string name = PartName(out, p);
        // Part p takes entries p*L up to the lesser of (p+1)*L and the total, where L is the
        // per-file limit. The pointers point into ctx's AllEntries list.
        std::vector<const ListedEntry*> chosen;
        for (std::size_t i = p * kBackupMaxWriteEntries;
             i < all.size() && chosen.size() < kBackupMaxWriteEntries; ++i)
            chosen.push_back(&all[i]);
        host.playing = true;
        // When the start fails, LastBackupError is an errno value; strerror is appended only when
        // it is nonzero.
        if (!ctx.StartEntryBackup(name, chosen)) {
            const int err = ctx.LastBackupError();
            throw CommandError("cannot create " + name + (err ? std::string(": ") + std::strerror(err) : ""));
        }
        int shown = -1;
        // Progress runs over the chunk sequences of the chosen entries. highest is at least lowest
        // + 1, so the divisor below is never zero.
        const std::uint32_t lowest = chosen.front()->entry->FirstChunk();
        const std::uint32_t highest = std::max(chosen.back()->entry->LastChunk(), lowest + 1);
        // Polls every 50 ms for as long as the backup thread is alive; the copying itself happens
        // on that thread.
        while (ctx.HasLiveThread()) {
            const std::uint32_t seq = ctx.CurrentChunkSequence();
            // The product is taken in 64 bits. For example, lowest 1000, highest 1200 and sequence
            // 1100 give 100 * 99 / 200 = 49. A sequence below lowest shows 0.
            const int percent =
                seq >= lowest ? static_cast<int>(std::uint64_t{seq - lowest} * 99 / (highest - lowest)) : 0;
            // Only a changed value is printed, and the leading \r rewrites the same stderr line.
            // Values above 99, which occur once the sequence passes highest, are not printed.
            if (percent != shown && percent <= 99) {
                shown = percent;
                std::fprintf(stderr, "\rsalvage: %s %3d%%", name.c_str(), percent);
                std::fflush(stderr);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Stop is called after the thread has ended; a newline then closes the progress line, but
        // only if one was printed.
        ctx.Stop(-1);
        if (shown >= 0) std::fputc('\n', stderr);
        const BackupOutcome outcome = ctx.LastBackupOutcome();
        // NothingCopied gets its own exit code (8 in the usage), separate from the other failures.
        if (outcome == BackupOutcome::NothingCopied)
            throw CommandError("nothing salvaged into " + name + ": none of the chunks of its " +
                                   std::to_string(chosen.size()) + " recordings reads valid",
                               kExitNoReadableData);
        // Any outcome other than Completed ends the whole command, even when earlier parts were
        // already written.
        if (outcome != BackupOutcome::Completed) {
            const int err = ctx.LastBackupError();
            throw CommandError("salvage failed while writing " + name +
                               (err ? std::string(": ") + std::strerror(err) : "") + "; nothing was kept");
        }
        // Written and skipped chunks are summed over all parts; the skipped ones are reported as
        // holes.
        chunks += ctx.ChunksWritten();
        holes += ctx.ChunksSkipped();
        written.push_back(name);
    }
    std::string manifestError;
    // The manifest is updated only after every part is written. A failure here is still an error,
    // even though the backup files exist.
    if (!UpdateSha256Manifest(written, &manifestError)) throw CommandError("salvaged, but " + manifestError);

    // The salvage counts (from the index, rebuilt, leftovers) come from the source's index, not
    // from the written copies.
    const SalvageReport& report = ctx.Index().Salvage();
    // The reported manifest path is SHA256SUMS in OUT's folder. For a bare file name the parent is
    // empty, and the path becomes just "SHA256SUMS".
    const std::string manifest = (std::filesystem::path(out).parent_path() / "SHA256SUMS").string();
    if (parsed.Flag("--json")) {
        Json files = Json::MakeArray();
        for (const auto& f : written) files.Push(f);
        std::printf("%s\n", Json(Json::Object{{"files", files},
                                              {"entries", all.size()},
                                              {"from_index", report.fromIndex},
                                              {"rebuilt", report.rebuilt},
                                              {"leftovers", report.leftovers},
                                              {"chunks_written", static_cast<unsigned long long>(chunks)},
                                              {"holes", static_cast<unsigned long long>(holes)},
                                              {"manifest", manifest}})
                                .Dump()
                                .c_str());
    } else {
        for (const auto& f : written) std::printf("%s\n", f.c_str());
        std::printf(
            "salvaged %zu recordings (%u from the index, %u rebuilt, %u leftovers): %llu chunks, %llu "
            "holes\n",
            all.size(), report.fromIndex, report.rebuilt, report.leftovers,
            static_cast<unsigned long long>(chunks), static_cast<unsigned long long>(holes));
    }
    return 0;
}

const CommandRegistration kSalvage{{"salvage",
                                    "copy every recording of a damaged card or backup into a new backup file",
                                    kUsage, RunSalvage}};

}  // namespace
}  // namespace vembra::cli
