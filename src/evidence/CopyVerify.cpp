/*
 * Checks evidence copies in three ways. CheckManifest re-hashes every file a SHA256SUMS manifest
 * names and lists files beside it that it does not name. CheckBackup walks one backup's index
 * slots and entries and sorts each chunk's data record trailer into a fault kind. CompareCopy
 * matches the backup's entries to the source's by sequence, then compares the card header, the
 * index fields and each chunk valid on either side byte by byte. Each collects its results into a
 * returned struct of findings and counts.
 */
#include "evidence/CopyVerify.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "export/Sha256Manifest.h"
#include "storage/CardLayout.h"
#include "storage/MediumIndex.h"

namespace vembra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kManifestName = "SHA256SUMS";

bool IsHex64(const std::string& s) {
    // Accepts either case of hex digit; the hash is lower-cased before it is compared.
    return s.size() == 64 && std::all_of(s.begin(), s.end(),
                                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// sha256sum writes a name holding a backslash or a line break escaped, the line then
// starting with a backslash.
std::string Unescape(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // "\n" and "\r" become line breaks, "\\" a backslash, and any other escaped character
        // stands for itself. A lone trailing backslash is kept as it is.
        if (name[i] == '\\' && i + 1 < name.size()) {
            ++i;
            out += name[i] == 'n' ? '\n' : name[i] == 'r' ? '\r' : name[i];
        } else {
            out += name[i];
        }
    }
    return out;
}

std::uint32_t ChunkCount(const IndexEntry& e) {
    const std::uint32_t first = e.FirstChunk(), last = e.LastChunk();
    // For first 10 and last 12 this gives 3. A last of 0, or one before first, counts as a full
    // block, and the count never exceeds kChunksPerBlock.
    return last >= first && last != 0 ? std::min(last - first + 1, kChunksPerBlock) : kChunksPerBlock;
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// Whether a chunk as read from a medium is the valid chunk of that sequence there.
bool SourceChunkValid(const std::uint8_t* raw, const CMediumIndex& index, std::uint32_t sequence) {
    const std::uint8_t* t = raw + kTrailerOffset;
    // Card and index-file sources are checked with TrailerValid against the card id. Other kinds
    // need the magic, a matching checksum and a non-zero sequence, with no card id test. In both
    // cases the sequence must then equal the expected one.
    const bool valid = index.Kind() == kSourceCard || index.Kind() == kSourceIndexFile
                           ? TrailerValid(t, index.CardId())
                           : std::memcmp(t, kTrailerMagicBytes, 4) == 0 && ChecksumMatches(t) &&
                                 ReadBe32(t + trailer_off::kSequence) != 0;
    return valid && ReadBe32(t + trailer_off::kSequence) == sequence;
}

std::string TimeText(const std::uint8_t* t) {
    const auto s = RecorderTimeToSeconds(t);
    // Bytes that RecorderTimeToSeconds rejects print as "(none)".
    if (!s) return "(none)";
    char text[32];
    std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u", 1900u + t[0] - 100u, t[1], t[2], t[3],
                  t[4], t[5]);
    return text;
}

}  // namespace

// ---- Manifests --------------------------------------------------------------------------------

std::size_t ManifestCheck::Failures() const {
    // Malformed lines and every line not Ok count as failures; unlisted files do not.
    return malformed.size() +
           static_cast<std::size_t>(std::count_if(
               lines.begin(), lines.end(), [](const auto& l) { return l.status != ManifestStatus::Ok; }));
}

std::optional<ManifestCheck> CheckManifest(const std::string& path, std::string* error) {
    auto fail = [error](const std::string& why) -> std::optional<ManifestCheck> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    std::error_code ec;
    fs::path manifest = path;
    // A folder argument means the SHA256SUMS file inside it.
    if (fs::is_directory(manifest, ec)) manifest /= kManifestName;
    std::ifstream in(manifest, std::ios::binary);
    if (!in) return fail("cannot read " + manifest.string());
    // Relative names resolve against the manifest's folder, which is "." for a bare file name.
    const fs::path folder = manifest.parent_path().empty() ? fs::path(".") : manifest.parent_path();

    ManifestCheck check;
    check.manifest = manifest.string();
    std::set<std::string> named;
    std::string line;
    while (std::getline(in, line)) {
        // Lines ending in CRLF are accepted.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const bool escaped = line[0] == '\\';
        const std::string body = escaped ? line.substr(1) : line;
        // "<hash>  <name>" (text mode) or "<hash> *<name>" (binary mode).
        if (body.size() < 67 || !IsHex64(body.substr(0, 64)) || body[64] != ' ' ||
            (body[65] != ' ' && body[65] != '*')) {
            check.malformed.push_back(line);
            continue;
        }
        const std::string name = escaped ? Unescape(body.substr(66)) : body.substr(66);
        named.insert(name);
        ManifestLine result{name, ManifestStatus::Ok};
        const fs::path file = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
        // A missing or non-regular file, or a hash that cannot be computed, marks the line
        // Missing.
        const auto hash = fs::is_regular_file(file, ec) ? Sha256OfFile(file.string()) : std::nullopt;
        if (!hash)
            result.status = ManifestStatus::Missing;
        else if (*hash != Lower(body.substr(0, 64)))
            result.status = ManifestStatus::Failed;
        check.lines.push_back(result);
    }
    // The scan covers only the folder's top level and compares bare file names. An error opening
    // the folder leaves the unlisted list empty.
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (!item.is_regular_file() || item.path() == manifest || named.count(name) != 0) continue;
        // A leftover "SHA256SUMS.part" is not reported.
        if (name == std::string(kManifestName) + ".part") continue;
        check.unlisted.push_back(name);
    }
    // Sorted so that the report order does not depend on the directory's order.
    std::sort(check.unlisted.begin(), check.unlisted.end());
    return check;
}

// ---- One backup on its own -------------------------------------------------------------------

const char* ChunkFaultText(ChunkFault fault) {
    switch (fault) {
        case ChunkFault::Hole:
            return "hole (not copied: it did not read valid on the source)";
        case ChunkFault::Unreadable:
            return "missing (the file ends before it)";
        case ChunkFault::BadMagic:
            return "damaged: no data record where one belongs";
        case ChunkFault::BadChecksum:
            return "damaged: the data record's checksum does not match";
        case ChunkFault::WrongCardId:
            return "from another card";
        case ChunkFault::WrongSequence:
            return "out of place: a valid chunk of another sequence";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

bool BackupCheck::Passed() const {
    // Passing needs at least one entry, no faulty index slot and a single card id. Holes are
    // allowed because they were not valid on the source.
    if (entries == 0 || !indexFaults.empty() || cardIds.size() > 1) return false;
    return std::all_of(findings.begin(), findings.end(),
                       [](const ChunkFinding& f) { return f.fault == ChunkFault::Hole; });
}

BackupCheck CheckBackup(CMediumIndex& index, const std::string& path) {
    BackupCheck check;
    // Slots that hold bytes but no valid entry are dropped by the index load without a word.
    if (std::ifstream in(path, std::ios::binary); in) {
        // Reads up to kFileEntryCount slots from the file's start; a short file yields only its
        // whole slots.
        std::vector<std::uint8_t> table(std::size_t{kFileEntryCount} * kRecordSize);
        in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size()));
        const auto got = static_cast<std::size_t>(in.gcount()) / kRecordSize;
        for (std::size_t k = 0; k < got; ++k) {
            const std::uint8_t* slot = table.data() + k * kRecordSize;
            // All-zero slots and valid slots are not faults.
            if (AllZero(slot, kRecordSize) || FileEntryValid(slot)) continue;
            // The reason is chosen in order: magic first, then checksum; any other rejected slot
            // is reported as sequence 0.
            check.indexFaults.push_back("index slot " + std::to_string(k) + ": " +
                                        (ReadBe32(slot) != kEntryMagic ? "no entry magic"
                                         : !ChecksumMatches(slot)      ? "checksum does not match"
                                                                       : "sequence 0"));
        }
    }
    AlignedBuffer chunk(kChunkSize);
    std::set<std::uint32_t> ids;
    const ListedEntry* previous = nullptr;
    for (const ListedEntry& e : index.Entries()) {
        ++check.entries;
        const IndexEntry& entry = *e.entry;
        // Distinct card ids are kept in the order first seen.
        if (ids.insert(entry.CardId()).second) check.cardIds.push_back(entry.CardId());
        // A gap only adds a note and does not affect Passed. For example, a previous entry ending
        // at 99 followed by one starting at 120 is noted.
        if (previous && entry.FirstChunk() != previous->entry->LastChunk() + 1)
            check.notes.push_back("entry " + std::to_string(entry.Sequence()) + " starts at chunk " +
                                  std::to_string(entry.FirstChunk()) + ", entry " +
                                  std::to_string(previous->entry->Sequence()) + " ended at " +
                                  std::to_string(previous->entry->LastChunk()) +
                                  ": the chunks between are not in this copy");
        previous = &e;
        const std::uint32_t count = ChunkCount(entry);
        for (std::uint32_t j = 0; j < count; ++j) {
            ChunkFinding f;
            f.entrySequence = entry.Sequence();
            f.chunkSequence = entry.FirstChunk() + j;
            f.filePosition = CMediumIndex::ChunkPosition(e, j);
            if (!index.ReadChunk(f.filePosition, chunk.data())) {
                f.fault = ChunkFault::Unreadable;
                check.findings.push_back(f);
                continue;
            }
            const std::uint8_t* t = chunk.data() + kTrailerOffset;
            const std::uint32_t sequence = ReadBe32(t + trailer_off::kSequence);
            const std::uint32_t cardId = ReadBe32(t + trailer_off::kCardId);
            // Tests run in order and only the first fault is kept: all-zero trailer (hole), magic,
            // checksum, card id, then sequence.
            if (AllZero(t, kRecordSize)) {
                f.fault = ChunkFault::Hole;
                ++check.holes;
            } else if (std::memcmp(t, kTrailerMagicBytes, 4) != 0) {
                f.fault = ChunkFault::BadMagic;
            } else if (!ChecksumMatches(t)) {
                f.fault = ChunkFault::BadChecksum;
            } else if (cardId != entry.CardId()) {
                f.fault = ChunkFault::WrongCardId;
                f.found = cardId;
            } else if (sequence != f.chunkSequence) {
                f.fault = ChunkFault::WrongSequence;
                f.found = sequence;
            } else {
                // Good chunks are counted but not recorded as findings.
                ++check.chunksGood;
                continue;
            }
            check.findings.push_back(f);
        }
    }
    return check;
}

// ---- A backup against its source --------------------------------------------------------------

CopyComparison CompareCopy(CMediumIndex& backup, const std::string& backupPath, CMediumIndex& source) {
    CopyComparison result;
    auto differ = [&](std::uint32_t entry, std::uint32_t chunk, std::string what) {
        result.differences.push_back({entry, chunk, std::move(what)});
    };

    // The header is compared only when the source has one and the copy's region reads in full and
    // is not all zero.
    if (source.HasCardHeader()) {
        std::array<std::uint8_t, kRecordSize> copy{};
        std::ifstream in(backupPath, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(kBackupHeaderCopyOffset));
        in.read(reinterpret_cast<char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
        if (in && !AllZero(copy.data(), copy.size())) {
            result.headerCompared = true;
            // The copy holds the header as the player held it: in host byte order.
            if (std::memcmp(copy.data(), source.Header().data(), kRecordSize) != 0)
                differ(0, 0, "the copy's card header differs from the card's");
        }
    }

    AlignedBuffer mine(kChunkSize), theirs(kChunkSize);
    for (const ListedEntry& be : backup.Entries()) {
        ++result.entries;
        const IndexEntry& b = *be.entry;
        const ListedEntry* match = nullptr;
        // A linear scan over the source per backup entry; the last source entry of that sequence
        // wins.
        for (const ListedEntry& se : source.Entries())
            if (se.entry->Sequence() == b.Sequence()) match = &se;
        if (!match) {
            differ(b.Sequence(), 0, "the source has no index entry of this sequence");
            continue;
        }
        const IndexEntry& s = *match->entry;
        if (b.CardId() != s.CardId())
            differ(b.Sequence(), 0,
                   "card id " + std::to_string(b.CardId()) + " in the copy, " + std::to_string(s.CardId()) +
                       " on the source");
        if (b.FirstChunk() != s.FirstChunk() || b.LastChunk() != s.LastChunk())
            differ(b.Sequence(), 0,
                   "chunks " + std::to_string(b.FirstChunk()) + ".." + std::to_string(b.LastChunk()) +
                       " in the copy, " + std::to_string(s.FirstChunk()) + ".." +
                       std::to_string(s.LastChunk()) + " on the source");
        if (std::memcmp(b.StartTime(), s.StartTime(), kRecorderTimeSize) != 0 ||
            std::memcmp(b.EndTime(), s.EndTime(), kRecorderTimeSize) != 0)
            differ(b.Sequence(), 0,
                   "times " + TimeText(b.StartTime()) + " .. " + TimeText(b.EndTime()) + " in the copy, " +
                       TimeText(s.StartTime()) + " .. " + TimeText(s.EndTime()) + " on the source");
        bool eventsDiffer = b.EventCount() != s.EventCount();
        // Slots are compared one by one only when the counts are equal.
        for (int k = 0; !eventsDiffer && k < b.EventCount(); ++k) {
            const EventSlot x = b.Event(k), y = s.Event(k);
            eventsDiffer = x.chunk != y.chunk || x.type != y.type || x.time != y.time;
        }
        if (eventsDiffer) differ(b.Sequence(), 0, "the event slots differ");

        const std::uint32_t count = ChunkCount(b);
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::uint32_t sequence = b.FirstChunk() + j;
            const bool haveMine = backup.ReadChunk(CMediumIndex::ChunkPosition(be, j), mine.data());
            // A copy chunk must pass the backup's own validity rules and also carry its entry's
            // card id.
            const bool mineValid =
                haveMine && SourceChunkValid(mine.data(), backup, sequence) &&
                ReadBe32(mine.data() + kTrailerOffset + trailer_off::kCardId) == b.CardId();
            bool theirsValid = false;
            // The sequence must lie within the source entry's range, with a last chunk of 0
            // meaning no upper end. The offset must also not exceed kMaxChunkIndex.
            if (sequence >= s.FirstChunk() && (s.LastChunk() == 0 || sequence <= s.LastChunk())) {
                const std::uint32_t at = sequence - s.FirstChunk();
                theirsValid = at <= kMaxChunkIndex &&
                              source.ReadChunk(CMediumIndex::ChunkPosition(*match, at), theirs.data()) &&
                              SourceChunkValid(theirs.data(), source, sequence);
            }
            // A chunk invalid on both sides is only counted, not reported as a difference.
            if (!mineValid && !theirsValid) {
                ++result.holesBoth;
            } else if (!mineValid) {
                differ(b.Sequence(), sequence,
                       haveMine && AllZero(mine.data() + kTrailerOffset, kRecordSize)
                           ? "a hole in the copy, readable on the source"
                           : "damaged in the copy, readable on the source");
            } else if (!theirsValid) {
                differ(b.Sequence(), sequence, "in the copy, but not readable on the source");
            } else {
                // kChunkSize marks "no difference yet". For example, differences at bytes 5 and 9
                // give bytes 2 and firstDiff 5, labelled stream when that is before
                // kTrailerOffset.
                std::size_t firstDiff = kChunkSize, bytes = 0;
                for (std::size_t i = 0; i < kChunkSize; ++i) {
                    if (mine.data()[i] == theirs.data()[i]) continue;
                    if (firstDiff == kChunkSize) firstDiff = i;
                    ++bytes;
                }
                if (bytes == 0) {
                    ++result.chunksSame;
                } else {
                    differ(b.Sequence(), sequence,
                           std::to_string(bytes) + (bytes == 1 ? " byte differs" : " bytes differ") +
                               " from the source, the first at byte " + std::to_string(firstDiff) +
                               " of the chunk (" + (firstDiff < kTrailerOffset ? "stream" : "data record") +
                               ")");
                }
            }
        }
    }
    return result;
}

}  // namespace vembra
