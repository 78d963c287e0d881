// vembra2 verify: proves copies faithful. A folder's SHA256SUMS checked again, a backup file
// checked chunk by chunk, and a backup compared with the card or file it was copied from.

#include <cstdio>
#include <filesystem>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/SourceOpen.h"
#include "evidence/CopyVerify.h"
#include "storage/SourceAddress.h"

namespace vembra::cli {
namespace {

namespace fs = std::filesystem;

// Printed unchanged by main when 'verify --help' or 'verify -h' comes before any "--". Of the exit
// codes it lists, 1 comes from the return values of VerifyManifest and VerifyBackup, and 2 from
// main's handling of UsageError.
constexpr std::string_view kUsage =
    "usage: vembra2 verify PATH [--against SOURCE] [--json]\n\n"
    "PATH is one of:\n"
    "  a folder holding SHA256SUMS, or a SHA256SUMS file: every file it names is hashed again,\n"
    "    one line each as 'sha256sum -c' prints them (NAME: OK, NAME: FAILED, NAME: FAILED open\n"
    "    or read); files beside it that it does not name are listed\n"
    "  a backup file (.sd): every chunk of every entry is checked: a data record where one\n"
    "    belongs, its checksum, the card id of its entry, its place in the chunk sequence;\n"
    "    holes (chunks the backup did not copy because they did not read valid) are named\n"
    "--against SOURCE  with a backup file: also compares it chunk by chunk, byte for byte, with\n"
    "    the card, card image or backup file it was copied from (its index entries, its chunks and\n"
    "    the card header copy), so that the copy is proven faithful\n\n"
    "The last line is the verdict: \"verify: OK: ...\" or \"verify: FAILED: ...\".\n"
    "Exit codes: 0 everything matches, 1 a difference was found (each one is named above the\n"
    "verdict), 2 wrong arguments, 3 cannot open, 4 not a recorder card, 5 unreadable.\n";

// Formats a file offset for the text output. For example, 4096 becomes "0x1000". The 24-byte
// buffer holds "0x", at most 16 hex digits and the terminating NUL.
std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// The words follow the 'sha256sum -c' style promised in kUsage. A file that cannot be opened also
// starts with FAILED, so a search for FAILED finds it. The empty string after the switch covers a
// value outside the three cases.
const char* StatusText(ManifestStatus s) {
    switch (s) {
        case ManifestStatus::Ok:
            return "OK";
        case ManifestStatus::Failed:
            return "FAILED";
        case ManifestStatus::Missing:
            return "FAILED open or read";
    }
    return "";
}

// Checks a SHA256SUMS folder or file. It prints one line or JSON field per named file, malformed
// line and unlisted file, and ends with a verdict. It returns 0 only when CheckManifest's result
// reports no failures and passes.
int VerifyManifest(const std::string& path, bool json) {
    std::string error;
    const auto check = CheckManifest(path, &error);
    // An unloadable manifest is not a mismatch. It leaves through CommandError, so main prints
    // CheckManifest's message and exits with that error's code instead of 1.
    if (!check) throw CommandError(error, kExitCannotOpen);
    const std::size_t failures = check->Failures();
    std::string verdict;
    if (check->Passed()) {
        verdict = "OK: all " + std::to_string(check->lines.size()) + " files match " + check->manifest;
    } else if (check->lines.empty() && check->malformed.empty()) {
        verdict = "FAILED: " + check->manifest + " names no file";
    } else {
        // The comparisons add as 0 or 1. For example, 10 lines with 2 Failed and 1 Missing give
        // "FAILED: 2 of 10 files differ, 1 cannot be read".
        std::size_t missing = 0, differ = 0;
        for (const auto& l : check->lines) {
            missing += l.status == ManifestStatus::Missing;
            differ += l.status == ManifestStatus::Failed;
        }
        verdict = "FAILED: " + std::to_string(differ) + " of " + std::to_string(check->lines.size()) +
                  " files differ, " + std::to_string(missing) + " cannot be read";
        if (!check->malformed.empty())
            verdict += ", " + std::to_string(check->malformed.size()) + " lines are not checksum lines";
    }
    // JSON mode prints exactly one object on one line. Text mode prints the per-file lines first
    // and the verdict last, as kUsage states.
    if (json) {
        Json files = Json::MakeArray();
        for (const auto& l : check->lines)
            files.Push(Json::Object{{"file", l.file}, {"status", StatusText(l.status)}});
        Json malformed = Json::MakeArray(), unlisted = Json::MakeArray();
        for (const auto& m : check->malformed) malformed.Push(m);
        for (const auto& u : check->unlisted) unlisted.Push(u);
        std::printf("%s\n", Json(Json::Object{{"kind", "manifest"},
                                              {"manifest", check->manifest},
                                              {"files", files},
                                              {"malformed", malformed},
                                              {"unlisted", unlisted},
                                              {"passed", check->Passed()},
                                              {"verdict", verdict}})
                                .Dump()
                                .c_str());
    } else {
        for (const auto& l : check->lines) std::printf("%s: %s\n", l.file.c_str(), StatusText(l.status));
        for (const auto& m : check->malformed) std::printf("not a checksum line: %s\n", m.c_str());
        for (const auto& u : check->unlisted) std::printf("%s: not listed\n", u.c_str());
        std::printf("verify: %s\n", verdict.c_str());
    }
    return failures == 0 && check->Passed() ? 0 : 1;
}

// Checks a backup file chunk by chunk and, with --against, compares it with its source. Findings,
// notes and differences are printed before the verdict. It returns 0 only when the check passes
// and any comparison passes too.
int VerifyBackup(const std::string& path, const std::optional<std::string>& against, bool json) {
    const auto backup = OpenRecordingSource(path, false);
    const BackupCheck check = CheckBackup(*backup->index, backup->address.address);
    std::optional<CopyComparison> compared;
    // Declared outside the if, so the opened source stays alive until the function returns.
    std::unique_ptr<OpenedSource> source;
    if (against) {
        source = OpenRecordingSource(*against, false);
        compared = CompareCopy(*backup->index, backup->address.address, *source->index);
    }
    // Without --against only the backup's own check decides. With it, both results must pass.
    const bool passed = check.Passed() && (!compared || compared->Passed());
    // Holes are reported in their own count, so they are left out here. Several card ids count as
    // one fault, not one per id. For example, 2 index faults, card ids {5, 7} and three findings
    // of which one is a Hole give 2 + 1 + 2 = 5.
    std::size_t faults = check.indexFaults.size() + (check.cardIds.size() > 1 ? 1 : 0);
    for (const auto& f : check.findings) faults += f.fault != ChunkFault::Hole;

    // For example: "OK: 12 entries, 340 chunks valid, 0 holes; identical to card.img (340 chunks
    // compared byte for byte)". The result can be FAILED with no faults listed when only the
    // comparison found differences.
    std::string verdict = passed ? "OK: " : "FAILED: ";
    verdict += std::to_string(check.entries) + " entries, " + std::to_string(check.chunksGood) +
               " chunks valid, " + std::to_string(check.holes) + " holes";
    if (faults) verdict += ", " + std::to_string(faults) + " faults";
    if (compared) {
        verdict +=
            compared->Passed()
                ? "; identical to " + *against + " (" + std::to_string(compared->chunksSame) +
                      " chunks compared byte for byte)"
                : "; " + std::to_string(compared->differences.size()) + " differences from " + *against;
    }

    if (json) {
        Json findings = Json::MakeArray();
        for (const auto& f : check.findings) {
            Json item(Json::Object{{"entry", f.entrySequence},
                                   {"chunk", f.chunkSequence},
                                   {"offset", f.filePosition},
                                   {"fault", ChunkFaultText(f.fault)}});
            // The found value is written only for the two faults where it means something: the
            // card id seen or the sequence number seen.
            if (f.fault == ChunkFault::WrongCardId) item.Set("card_id", f.found);
            if (f.fault == ChunkFault::WrongSequence) item.Set("sequence", f.found);
            findings.Push(item);
        }
        Json indexFaults = Json::MakeArray(), notes = Json::MakeArray(), ids = Json::MakeArray();
        for (const auto& s : check.indexFaults) indexFaults.Push(s);
        for (const auto& s : check.notes) notes.Push(s);
        for (auto id : check.cardIds) ids.Push(id);
        // Stays a default Json, the same value used below for a missing chunk number, when no
        // --against was given.
        Json comparison;
        if (compared) {
            Json diffs = Json::MakeArray();
            for (const auto& d : compared->differences)
                diffs.Push(Json::Object{{"entry", d.entrySequence},
                                        {"chunk", d.chunkSequence == 0 ? Json() : Json(d.chunkSequence)},
                                        {"what", d.what}});
            comparison = Json::Object{{"source", *against},
                                      {"entries", compared->entries},
                                      {"chunks_same", compared->chunksSame},
                                      {"holes_on_both", compared->holesBoth},
                                      {"card_header_compared", compared->headerCompared},
                                      {"differences", diffs},
                                      {"passed", compared->Passed()}};
        }
        std::printf("%s\n", Json(Json::Object{{"kind", "backup"},
                                              {"file", path},
                                              {"entries", check.entries},
                                              {"chunks_valid", check.chunksGood},
                                              {"holes", check.holes},
                                              {"card_ids", ids},
                                              {"findings", findings},
                                              {"index_faults", indexFaults},
                                              {"notes", notes},
                                              {"against", comparison},
                                              {"passed", passed},
                                              {"verdict", verdict}})
                                .Dump()
                                .c_str());
    } else {
        // The text output order is: index faults, the card id list, chunk findings, notes,
        // comparison differences, then the verdict last.
        for (const auto& s : check.indexFaults) std::printf("%s\n", s.c_str());
        if (check.cardIds.size() > 1) {
            std::string ids;
            for (auto id : check.cardIds) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
            std::printf("entries of several cards: card ids %s\n", ids.c_str());
        }
        for (const auto& f : check.findings) {
            std::printf("entry %u chunk %u (file offset %s): %s", f.entrySequence, f.chunkSequence,
                        Hex(f.filePosition).c_str(), ChunkFaultText(f.fault));
            if (f.fault == ChunkFault::WrongCardId) std::printf(" (card id %u)", f.found);
            if (f.fault == ChunkFault::WrongSequence) std::printf(" (sequence %u)", f.found);
            std::printf("\n");
        }
        for (const auto& s : check.notes) std::printf("note: %s\n", s.c_str());
        if (compared) {
            for (const auto& d : compared->differences) {
                // A difference is printed in one of three forms, chosen by which sequence numbers
                // are zero. A zero entry with a zero chunk is printed as its text alone.
                if (d.chunkSequence != 0)
                    std::printf("entry %u chunk %u: %s\n", d.entrySequence, d.chunkSequence, d.what.c_str());
                else if (d.entrySequence != 0)
                    std::printf("entry %u: %s\n", d.entrySequence, d.what.c_str());
                else
                    std::printf("%s\n", d.what.c_str());
            }
        }
        std::printf("verify: %s\n", verdict.c_str());
    }
    return passed ? 0 : 1;
}

// Chooses between the backup path and the manifest path from ClassifySource. --against is rejected
// unless PATH is a backup file.
int RunVerify(const std::vector<std::string>& argv) {
    const Args args(argv, {{"--json"}, {"--against"}, 1, 1});
    const std::string& path = args.Positional()[0];
    const bool json = args.Flag("--json");
    const auto against = args.Option("--against");
    // With the error_code overload, fs::exists does not throw. A filesystem error makes it false,
    // so that case also ends in the "no such file or folder" error.
    std::error_code ec;
    const bool isBackup = ClassifySource(path).kind == kSourceBackup;
    if (against && !isBackup) throw UsageError("--against compares a backup file (.sd) with its source");
    // A backup file goes straight to VerifyBackup, before the existence check below. Opening
    // errors for it come from OpenRecordingSource.
    if (isBackup) return VerifyBackup(path, against, json);
    if (!fs::exists(path, ec))
        throw CommandError("cannot open " + path + ": no such file or folder", kExitCannotOpen);
    return VerifyManifest(path, json);
}

// Constructed during static initialisation, before main runs. It pairs the command name and its
// one-line summary with kUsage and RunVerify.
const CommandRegistration kVerify{
    {"verify", "check copies: a SHA256SUMS again, a backup chunk by chunk, a backup against its source",
     kUsage, RunVerify}};

}  // namespace
}  // namespace vembra::cli
