/*
 * Picks the index entries whose recorder times may overlap the range, then reads each entry's
 * chunks in order. Invalid chunks are reported to a gap tracker, chunks before `from` are dropped,
 * and the walk stops at the first chunk past `to`. Each remaining chunk goes to the visitor with
 * its progress and lost channels. One chunk buffer and one trailer are reused for every visit, so
 * a visitor must copy anything it keeps.
 */
#include "storage/ChunkRange.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/ChunkGapTracker.h"
#include "storage/MediumIndex.h"

namespace vembra {

namespace {

bool ChunkValid(const std::uint8_t* raw, const CMediumIndex& index) {
    // Cards and index files check the trailer against the card id; other sources need only the
    // magic, a matching checksum and a nonzero sequence.
    if (index.Kind() == kSourceCard || index.Kind() == kSourceIndexFile)
        return TrailerValid(raw, index.CardId());
    return std::memcmp(raw, kTrailerMagicBytes, 4) == 0 && ChecksumMatches(raw) &&
           ReadBe32(raw + trailer_off::kSequence) != 0;
}

std::uint32_t ChunkCount(const IndexEntry& e) {
    const std::uint32_t first = e.FirstChunk(), last = e.LastChunk();
    // The count is capped at one block. An open entry (last chunk 0) or an inverted range counts
    // as a full block; first 10 and last 14 give 5.
    return last >= first && last != 0 ? std::min(last - first + 1, kChunksPerBlock) : kChunksPerBlock;
}

}  // namespace

std::uint64_t ForEachChunkInRange(CMediumIndex& index, std::int64_t from, std::int64_t to,
                                  const std::function<bool(const ChunkVisit&)>& visit) {
    std::vector<const ListedEntry*> entries;
    std::uint64_t total = 0;
    for (const ListedEntry& e : index.Entries()) {
        const auto start = RecorderTimeToSeconds(e.entry->StartTime());
        const auto end = RecorderTimeToSeconds(e.entry->EndTime());
        // An entry whose time cannot be read is kept. An open entry (last chunk 0) is kept
        // whatever its end time says.
        if (to != 0 && start && *start > to) continue;
        if (from != 0 && end && *end < from && e.entry->LastChunk() != 0) continue;
        entries.push_back(&e);
        // The total is the sum of the per-entry counts and is the denominator of fraction below.
        total += ChunkCount(*e.entry);
    }
    AlignedBuffer chunk(kChunkSize);
    alignas(8) ChunkTrailer trailer;
    std::uint64_t visited = 0, inRange = 0;
    CChunkGapTracker gaps;
    std::uint32_t lastSequence = 0;
    for (const ListedEntry* e : entries) {
        const std::uint32_t first = e->entry->FirstChunk();
        // Chunks skipped at the end of one recording are no loss within the next one.
        if (first != lastSequence + 1) gaps.NoteJump();
        lastSequence = e->entry->LastChunk();
        const bool open = e->entry->LastChunk() == 0;
        const std::uint32_t count = ChunkCount(*e->entry);
        for (std::uint32_t i = 0; i < count; ++i) {
            ++visited;
            // A failed read ends this entry's chunks but not the walk.
            if (!index.ReadChunk(CMediumIndex::ChunkPosition(*e, i), chunk.data())) break;
            const std::uint8_t* raw = chunk.data() + kTrailerOffset;
            if (!ChunkValid(raw, index)) {
                gaps.NoteSkipped(raw, first + i);
                continue;
            }
            std::memcpy(trailer.data(), raw, kRecordSize);
            trailer.ToHost();
            if (open && trailer.Sequence() != first + i) break;  // the open entry ends here
            const std::int64_t seconds = trailer.Seconds(trailer_off::kTime).value_or(0);
            // Entries come in recording order, so the first chunk past `to` ends the whole walk.
            if (to != 0 && seconds > to) return inRange;
            if (from != 0 && seconds < from) {
                // Noting a jump keeps the dropped head of the range from counting as loss at the
                // first chunk that is visited.
                gaps.NoteJump();
                continue;
            }
            ++inRange;
            ChunkVisit v;
            v.lostChannels = gaps.TakeLostChannels();
            v.chunk = chunk.data();
            v.trailer = &trailer;
            v.seconds = seconds;
            // Every read attempt counts toward fraction, skipped chunks included, and the result
            // is clamped to 1; 50 attempts of 200 give 0.25.
            v.fraction =
                total != 0 ? std::min(1.0, static_cast<double>(visited) / static_cast<double>(total)) : 1.0;
            if (!visit(v)) return inRange;
        }
    }
    return inRange;
}

}  // namespace vembra
