/*
 * Checks a backup file against the medium it was copied from. Both are loaded through their own
 * CMediumIndex, and the source entries are mapped by sequence number. For each entry in the
 * backup, up to kChunksPerBlock chunks are read from both sides and their SHA-256 digests
 * compared. The first problem ends the check with a one-line error. The counters record the
 * entries seen, the chunks matched and the holes accepted.
 */
#include "backup/BackupVerify.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "storage/MediumIndex.h"
#include "storage/SourceAddress.h"

namespace vembra {
namespace {

using Digest = std::array<unsigned char, 32>;

// True only when EVP_Digest succeeds and writes exactly 32 bytes, so a short digest counts as a
// failure.
bool Sha256(const std::uint8_t* bytes, std::size_t size, Digest& out) {
    unsigned int length = 0;
    return EVP_Digest(bytes, size, out.data(), &length, EVP_sha256(), nullptr) == 1 && length == out.size();
}

// True for an empty range too, because std::all_of holds vacuously.
bool AllZero(const std::uint8_t* bytes, std::size_t size) {
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

// For example, At(7, 3) gives "entry 7, chunk 3".
std::string At(std::uint32_t sequence, std::uint32_t chunk) {
    return "entry " + std::to_string(sequence) + ", chunk " + std::to_string(chunk);
}

}  // namespace

BackupCheck VerifyBackup(const std::string& backupFile, const std::string& source) {
    BackupCheck check;
    CStoReader backupReader, sourceReader;
    CMediumIndex backup(backupReader), original(sourceReader);
    if (backup.Load(ClassifySource(backupFile)) == nullptr) {
        check.error = "the backup file lists no recordings: " + backup.Result().detail;
        return check;
    }
    if (original.Load(ClassifySource(source)) == nullptr) {
        check.error = "the source cannot be read: " + original.Result().detail;
        return check;
    }
    std::unordered_map<std::uint32_t, const ListedEntry*> bySequence;
    // If the source lists a sequence number twice, the later entry replaces the earlier one in the
    // map.
    for (const ListedEntry& e : original.Entries()) bySequence[e.entry->Sequence()] = &e;

    // Each buffer holds one chunk and is reused for every chunk of every entry.
    AlignedBuffer copied(kChunkSize), read(kChunkSize);
    if (copied.data() == nullptr || read.data() == nullptr) {
        check.error = "out of memory";
        return check;
    }
    Digest a{}, b{};
    for (const ListedEntry& entry : backup.Entries()) {
        const std::uint32_t sequence = entry.entry->Sequence();
        const auto found = bySequence.find(sequence);
        if (found == bySequence.end()) {
            check.error = "entry " + std::to_string(sequence) + " is no longer on the source";
            return check;
        }
        ++check.entries;
        const std::uint32_t first = entry.entry->FirstChunk();
        // std::max turns a LastChunk below FirstChunk into a one-chunk span. For example, first 10
        // and last 5 give count 1, while first 10 and last 14 give 5, capped at kChunksPerBlock.
        const std::uint32_t last = std::max(first, entry.entry->LastChunk());
        const std::uint32_t count = std::min<std::uint32_t>(last - first + 1, kChunksPerBlock);
        for (std::uint32_t j = 0; j < count; ++j) {
            // The source chunk is valid only if it was read, its trailer passes for the card, and
            // its trailer sequence is first + j. For example, with FirstChunk 100 and j 2 the
            // trailer must hold 102.
            const bool sourceRead =
                original.ReadChunk(CMediumIndex::ChunkPosition(*found->second, j), read.data());
            const bool sourceValid =
                sourceRead && TrailerValid(read.data() + kTrailerOffset, found->second->entry->CardId()) &&
                ReadBe32(read.data() + kTrailerOffset + trailer_off::kSequence) == first + j;
            // An unreadable or all-zero chunk in the copy is a hole, and it is accepted only when
            // the source chunk is not valid.
            if (!backup.ReadChunk(CMediumIndex::ChunkPosition(entry, j), copied.data()) ||
                AllZero(copied.data(), kChunkSize)) {
                if (sourceValid) {
                    check.error = At(sequence, j) + " is valid on the source but missing from the copy";
                    return check;
                }
                ++check.holes;
                continue;
            }
            // A copied chunk with data must have a readable source chunk to compare against.
            // Source validity is not required here, because the raw bytes are compared.
            if (!sourceRead) {
                check.error = At(sequence, j) + " cannot be read from the source";
                return check;
            }
            if (!Sha256(copied.data(), kChunkSize, a) || !Sha256(read.data(), kChunkSize, b)) {
                check.error = "SHA-256 failed";
                return check;
            }
            if (a != b) {
                check.error = At(sequence, j) + " differs from the source";
                return check;
            }
            ++check.chunks;
        }
    }
    // A backup with entries but only holes still passes, because no chunk count is required.
    check.ok = check.entries > 0;
    if (!check.ok) check.error = "the backup file holds no entries";
    return check;
}

}  // namespace vembra
