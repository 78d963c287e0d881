#pragma once
// Proving copies faithful: a folder's "SHA256SUMS" checked again as `sha256sum -c` does, a
// backup file (".sd") checked chunk by chunk on its own, and a backup compared chunk by chunk
// with the card or file it was copied from. Every difference is named; nothing is written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vembra {

class CMediumIndex;

// ---- Manifests --------------------------------------------------------------------------------
enum class ManifestStatus { Ok, Failed, Missing };

struct ManifestLine {
    std::string file;  // as the manifest names it
    ManifestStatus status = ManifestStatus::Ok;
};

struct ManifestCheck {
    std::string manifest;                // path of the manifest read
    std::vector<ManifestLine> lines;     // in manifest order
    std::vector<std::string> malformed;  // lines that are not "<64 hex digits>  <name>"
    std::vector<std::string> unlisted;   // regular files beside it that it does not name
    std::size_t Failures() const;        // lines not Ok, plus malformed lines
    bool Passed() const { return !lines.empty() && Failures() == 0; }
};

// path: a "SHA256SUMS" file (any name) or a folder holding "SHA256SUMS". Names are taken
// relative to the manifest's folder. Nothing (and the reason) when there is no manifest to
// read.
std::optional<ManifestCheck> CheckManifest(const std::string& path, std::string* error = nullptr);

// ---- One backup on its own -------------------------------------------------------------------
enum class ChunkFault {
    Hole,           // never written: the copy found it unreadable on its source
    Unreadable,     // the file ends before it
    BadMagic,       // bytes there, but no record start
    BadChecksum,    // the trailer's XOR checksum does not match
    WrongCardId,    // the trailer belongs to another card than its entry
    WrongSequence,  // a valid trailer out of place
};
const char* ChunkFaultText(ChunkFault fault);

struct ChunkFinding {
    std::uint32_t entrySequence = 0;
    std::uint32_t chunkSequence = 0;  // the sequence that belongs at this place
    std::uint64_t filePosition = 0;   // of the chunk
    ChunkFault fault = ChunkFault::Hole;
    std::uint32_t found = 0;  // the card id or sequence found, for WrongCardId / WrongSequence
};

struct BackupCheck {
    std::uint32_t entries = 0;
    std::uint64_t chunksGood = 0;
    std::uint64_t holes = 0;
    std::vector<ChunkFinding> findings;    // holes first-class too, in file order
    std::vector<std::string> indexFaults;  // index slots that hold something but not a valid entry
    std::vector<std::string> notes;        // facts that are no fault: sequence jumps between entries
    std::vector<std::uint32_t> cardIds;    // the card ids of the entries, each once
    // Holes are a copy's honest record of what its source could not give; anything else
    // (a damaged or misplaced chunk, a damaged index slot, entries of several cards) fails.
    bool Passed() const;
};

// index: a loaded backup file (kind ".sd").
BackupCheck CheckBackup(CMediumIndex& index, const std::string& path);

// ---- A backup against its source --------------------------------------------------------------
struct CopyDifference {
    std::uint32_t entrySequence = 0;
    std::uint32_t chunkSequence = 0;  // 0 for differences of the entry itself
    std::string what;
};

struct CopyComparison {
    std::uint32_t entries = 0;
    std::uint64_t chunksSame = 0;
    std::uint64_t holesBoth = 0;  // unreadable on the source and a hole in the copy, as it should be
    std::vector<CopyDifference> differences;
    bool headerCompared = false;  // the copy holds a card header copy and the source is a card
    bool Passed() const { return differences.empty() && entries > 0; }
};

// backupPath: the backup's file (to read its card header copy).
CopyComparison CompareCopy(CMediumIndex& backup, const std::string& backupPath, CMediumIndex& source);

}  // namespace vembra
