// The salvage load of CMediumIndex: recordings from media whose header or index is damaged.
//
// The normal load refuses such media on purpose (a slot without the entry magic marks a
// disk that is not a recorder card). Here every check that failed is reported and passed
// over instead, and the chunk trailers, which carry sequence, time, channel and events of
// every chunk, stand in for what the index no longer says. Nothing is ever written.

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "storage/CardFunctions.h"
#include "storage/MediumIndex.h"

namespace vembra {

namespace {

std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string TableNote(char name, const std::vector<ListedEntry>& list, std::uint32_t noMagic,
                      std::uint32_t invalid, std::uint32_t unread, std::uint32_t firstBad) {
    std::string s =
        std::string("index table ") + name + ": " + Plural(list.size(), "valid entry", "valid entries");
    if (noMagic)
        s += "; " + Plural(noMagic, "slot", "slots") + " without the entry magic (first: slot " +
             std::to_string(firstBad) + ") passed over";
    if (invalid) s += "; " + Plural(invalid, "entry fails", "entries fail") + " its checks";
    if (unread) s += "; " + Plural(unread, "slot", "slots") + " unreadable";
    return s;
}

// The entry a run of valid chunks rebuilds: marked rebuilt, with the card id of its chunks.
void BeginRunEntry(IndexEntry& e, const ChunkTrailer& t) {
    e.SetU32(entry_off::kMagic, kEntryMagic);
    e.SetU8(entry_off::kRebuilt, 1);
    e.SetU16(entry_off::kWords + 0, 1);
    e.SetU16(entry_off::kWords + 2, 1);
    e.SetU32(entry_off::kCardId, t.CardId());
}

// Chunks an entry spans from its data position (an open entry may run into the next block).
std::uint32_t SpanOf(const IndexEntry& e) {
    if (e.LastChunk() < e.FirstChunk() || e.LastChunk() == 0) return kMaxChunkReads;
    return std::min(e.LastChunk() - e.FirstChunk() + 1, kMaxChunkReads);
}

}  // namespace

bool CMediumIndex::ReadData(std::uint64_t dataPosition, std::uint8_t* out, std::size_t len) {
    std::uint64_t offset = dataPosition;
    if (m_kind == kSourceIndexFile) {
        const PartFilePosition part = MapPartFile(dataPosition);
        if (part.number != m_openPart || !m_reader.IsOpen()) {
            m_reader.Close();
            m_openPart = 0;
            if (!m_reader.OpenFile(PartFilePath(part.number), StoAccess::Read)) return false;
            m_reader.AdviseSequential();
            m_openPart = part.number;
        }
        offset = part.offset;
    }
    return m_reader.ReadAt(offset, out, len);
}

void CMediumIndex::ScanTrailers(std::uint64_t blockBase, std::uint32_t blocks) {
    m_runs.clear();
    AlignedBuffer raw(kRecordSize);
    alignas(8) ChunkTrailer t;
    // Where the medium ends (part files of an index file end where they are missing).
    const std::uint64_t size = m_kind == kSourceIndexFile ? 0 : m_reader.DiskSize();
    for (std::uint32_t block = 0; block < blocks; ++block) {
        const std::uint64_t base = BlockPosition(blockBase, block);
        if (size != 0 && base + kTrailerOffset + kRecordSize > size) break;
        std::size_t open = m_runs.size();  // the run the next chunk may continue; none yet
        bool read = false;
        for (std::uint32_t k = 0; k < kChunksPerBlock; ++k) {
            const std::uint64_t at = base + ChunkOffset(k) + kTrailerOffset;
            if (size != 0 && at + kRecordSize > size) break;
            // Only the trailers are read: 512 bytes of every 16 KiB, front to back.
            if (!ReadData(at, raw.data(), kRecordSize)) {
                // A missing part file ends its blocks; a sector that does not read is a hole.
                if (m_kind == kSourceIndexFile || size == 0) break;
                ++m_salvage.trailersUnreadable;
                continue;
            }
            read = true;
            const std::uint8_t* r = raw.data();
            if (std::memcmp(r, kTrailerMagicBytes, 4) != 0 || !ChecksumMatches(r) ||
                ReadBe32(r + trailer_off::kSequence) == 0)
                continue;
            ++m_salvage.trailersValid;
            std::memcpy(t.data(), r, kRecordSize);
            t.ToHost();
            // Chunk k of a run holds sequence first + (k - firstIndex); a damaged chunk between
            // two valid ones leaves a hole, not a new run.
            const bool continues =
                open < m_runs.size() && m_runs[open].cardId == t.CardId() &&
                t.Sequence() - k == m_runs[open].entry.FirstChunk() - m_runs[open].firstIndex;
            if (!continues) {
                open = m_runs.size();
                m_runs.emplace_back();
                m_runs.back().block = block;
                m_runs.back().firstIndex = k;
                m_runs.back().cardId = t.CardId();
            }
            TrailerRun& run = m_runs[open];
            if (run.chunks == 0) BeginRunEntry(run.entry, t);
            AddChunkToEntry(run.entry, t, run.chunks == 0);
            ++run.chunks;
            run.lastIndex = k;
        }
        // Without a known size, a block that reads nothing is the end of the medium.
        if (!read && size == 0 && m_kind != kSourceIndexFile) break;
        if (read) ++m_salvage.blocksScanned;
    }
}

void CMediumIndex::AddUncoveredRuns(const Medium& m) {
    // The blocks each listed entry reaches into.
    std::unordered_multimap<std::uint32_t, const ListedEntry*> byBlock;
    for (const ListedEntry& le : m_list) {
        if (le.dataPosition < m.blockBase) continue;
        const std::uint64_t from = le.dataPosition - m.blockBase;
        const std::uint64_t to = from + std::uint64_t{SpanOf(*le.entry)} * kChunkSize - 1;
        for (std::uint64_t b = from / kBlockSize; b <= to / kBlockSize; ++b)
            byBlock.emplace(static_cast<std::uint32_t>(b), &le);
    }
    std::vector<ListedEntry> added;
    std::uint32_t block = 0xFFFFFFFF;
    std::uint32_t newest = 0;  // highest sequence of the runs before, in the same block
    for (TrailerRun& run : m_runs) {
        if (run.cardId != m_cardId) continue;  // an earlier formatting, or another card
        const std::uint64_t position = BlockPosition(m.blockBase, run.block) + ChunkOffset(run.firstIndex);
        const std::uint32_t first = run.entry.FirstChunk(), last = run.entry.LastChunk();
        if (run.block != block) {
            block = run.block;
            newest = 0;
        }
        const std::uint32_t newerBefore = newest;
        newest = std::max(newest, last);
        bool covered = false;
        bool newerEntry = false;  // an entry of this block holds later chunks
        const auto range = byBlock.equal_range(run.block);
        for (auto it = range.first; it != range.second && !covered; ++it) {
            const ListedEntry& le = *it->second;
            const IndexEntry& e = *le.entry;
            const std::uint32_t eLast = e.FirstChunk() + SpanOf(e) - 1;
            // The same chunk at the same place: sequence minus position agree, and they overlap.
            const bool samePlace = le.dataPosition - std::uint64_t{e.FirstChunk()} * kChunkSize ==
                                   position - std::uint64_t{first} * kChunkSize;
            covered = samePlace && first <= eLast && e.FirstChunk() <= last;
            newerEntry = newerEntry || e.FirstChunk() > last;
        }
        if (covered) continue;
        // Older than what an entry of the block or the block's first chunks hold: what a newer
        // recording left of an older one. Newer than the entry (one the index missed while
        // the recorder overwrote its block): a recording of its own.
        const EntryOrigin origin =
            newerEntry || newerBefore > last ? EntryOrigin::Leftover : EntryOrigin::Trailers;
        added.push_back(
            {&run.entry, run.block, m.entryBase + std::uint64_t{run.block} * kRecordSize, position, origin});
    }
    m_list.insert(m_list.end(), added.begin(), added.end());
}

void CMediumIndex::FinishSalvageList() {
    // Chunk sequences count on over the whole card: their order is the recording order, also
    // for entries whose own sequence is lost.
    std::stable_sort(m_list.begin(), m_list.end(), [](const ListedEntry& a, const ListedEntry& b) {
        return a.entry->FirstChunk() < b.entry->FirstChunk();
    });
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        ListedEntry& le = m_list[i];
        IndexEntry& e = *le.entry;
        if (le.origin != EntryOrigin::Index || e.Sequence() <= previous) e.SetSequence(previous + 1);
        previous = e.Sequence();
        switch (le.origin) {
            case EntryOrigin::Index:
                ++m_salvage.fromIndex;
                break;
            case EntryOrigin::Trailers:
                ++m_salvage.rebuilt;
                break;
            case EntryOrigin::Leftover:
                ++m_salvage.leftovers;
                // A leftover is a recording of its own: it neither joins the span before it nor
                // lets the one after it join (also in a backup file written from this list).
                e.SetU8(entry_off::kStartFlag, 1);
                if (i + 1 < m_list.size()) m_list[i + 1].entry->SetU8(entry_off::kStartFlag, 1);
                break;
        }
    }
}

const ListedEntry* CMediumIndex::LoadSalvage(const SourceAddress& source) {
    if (m_openPart != 0) {
        m_reader.Close();
        m_openPart = 0;
    }
    m_result = {};
    m_list.clear();
    m_oldestCopy.reset();
    m_freshEntry.reset();
    m_runs.clear();
    m_salvage = {};
    m_salvaged = true;
    m_kind = source.kind;
    m_tableUsed = 'A';
    m_cardId = 0;
    if (!IsPlayableKind(source.kind)) return Fail(IndexStatus::NotPlayable, "not a recording source");
    std::vector<std::string>& notes = m_salvage.notes;

    Medium m;
    std::uint32_t scanBlocks = 0;
    const bool card = source.kind == kSourceCard;
    if (card) {
        if (!m_reader.IsOpen() && !m_reader.OpenPhysicalDrive(source.drive, StoAccess::Read)) {
            m_result.osError = m_reader.LastError();
            return Fail(IndexStatus::OpenFailed, "cannot open drive " + std::to_string(source.drive));
        }
        m_reader.AdviseSequential();
        CardHeader a, b;
        const bool va = ReadCardHeaderCopy(m_reader, kCardHeaderAOffset, a);
        const bool vb = ReadCardHeaderCopy(m_reader, kCardHeaderBOffset, b);
        const std::uint64_t size = m_reader.DiskSize();
        const std::uint64_t sizeBlocks =
            size > kCardBlockBase
                ? std::min<std::uint64_t>((size - kCardBlockBase) / kBlockSize, kMaxCardBlocks)
                : 0;
        if (va && vb) {
            m_header = a.CardId() == b.CardId() ? a : b;
            m_salvage.headerCopy = a.CardId() == b.CardId() ? 'A' : 'B';
            notes.push_back("card header: both copies valid");
        } else if (va || vb) {
            m_header = va ? a : b;
            m_salvage.headerCopy = va ? 'A' : 'B';
            notes.push_back(
                va ? "card header: copy B at 0x7000000 is invalid (magic or checksum); copy A taken"
                   : "card header: copy A at 0x6000000 is invalid (magic or checksum); copy B taken");
        } else {
            notes.push_back("card header: neither copy is valid (magic or checksum)");
        }
        std::uint32_t count = m_salvage.headerCopy ? m_header.BlockCount() : 0;
        if (count == 0) {
            count = static_cast<std::uint32_t>(sizeBlocks);
            notes.push_back("blocks: " + std::to_string(count) + ", from the size of the medium");
        }
        m.count = count;
        m.tableA = kCardTableAOffset;
        m.tableB = kCardTableBOffset;
        m.hasTableB = true;
        m.blockBase = kCardBlockBase;
        m.entryBase = kCardTableAOffset;
        m.card = true;
        scanBlocks = count;
        // The card id checks the table entries, so the trailers are read first.
        ScanTrailers(m.blockBase, scanBlocks);
    } else {
        if (!m_reader.IsOpen() && !m_reader.OpenFile(source.address, StoAccess::Read)) {
            m_result.osError = m_reader.LastError();
            return Fail(IndexStatus::OpenFailed, "cannot open " + source.address);
        }
        m_reader.AdviseSequential();
        m.count = kFileEntryCount;
        m.blockBase = kFileBlockBase;
        scanBlocks = kFileEntryCount;
        if (source.kind == kSourceIndexFile) {
            m.tableA = kIndexFileTableAOffset;
            m.tableB = kIndexFileTableBOffset;
            m.hasTableB = true;
            m_indexPath = source.address;
            m_partRoot = PartRootFor(source.address);
        } else {
            const std::uint64_t size = m_reader.DiskSize();
            scanBlocks = size > kFileBlockBase
                             ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                   (size - kFileBlockBase + kBlockSize - 1) / kBlockSize, kFileEntryCount))
                             : 0;
        }
    }

    // Card id: the header's; without one, the one most valid trailers carry.
    if (card && m_salvage.headerCopy) {
        m_cardId = m_header.CardId();
        notes.push_back("card id " + std::to_string(m_cardId) + ", from the card header");
    }
    const auto chooseIdFromTrailers = [&] {
        std::map<std::uint32_t, std::uint64_t> votes;
        for (const TrailerRun& r : m_runs) votes[r.cardId] += r.chunks;
        if (votes.empty()) return;
        const auto best = std::max_element(votes.begin(), votes.end(),
                                           [](const auto& x, const auto& y) { return x.second < y.second; });
        m_cardId = best->first;
        m_salvage.cardIdFromTrailers = true;
        notes.push_back("card id " + std::to_string(m_cardId) + ", carried by " +
                        Plural(best->second, "valid chunk trailer", "valid chunk trailers") + " of " +
                        std::to_string(m_salvage.trailersValid));
    };
    if (card && !m_salvage.headerCopy) {
        chooseIdFromTrailers();
        if (!m_salvage.cardIdFromTrailers) return Fail(IndexStatus::NoRecordings, "no recordings found");
        BuildDefaultHeader(m_reader, m_header, m_cardId);
        m_header.SetU16(header_off::kBlockCount, static_cast<std::uint16_t>(m.count));
    }
    if (m.count == 0) return Fail(IndexStatus::NoRecordings, "no recordings found");

    if (m.count != m_count || m_tables.size() == 0) {
        m_count = m.count;
        if (!m_tables.Resize(std::size_t{2} * m_count * kRecordSize))
            return Fail(IndexStatus::AllocFailed, "out of memory for the index tables");
    }
    if (!m_chunk.data() && !m_chunk.Resize(kChunkSize))
        return Fail(IndexStatus::AllocFailed, "out of memory");

    std::uint8_t* tableA = m_tables.data();
    std::uint8_t* tableB = m_tables.data() + std::size_t{m_count} * kRecordSize;
    std::uint32_t unused = 0;
    TableDamage damageA, damageB;
    LoadTable(m.tableA, tableA, m, m_listA, &unused, &damageA);
    notes.push_back(
        TableNote('A', m_listA, damageA.noMagic, damageA.invalid, damageA.unread, damageA.firstBad));
    std::uint8_t* table = tableA;
    if (m.hasTableB) {
        LoadTable(m.tableB, tableB, m, m_listB, &unused, &damageB);
        notes.push_back(
            TableNote('B', m_listB, damageB.noMagic, damageB.invalid, damageB.unread, damageB.firstBad));
        if (m_listA.empty() ||
            (!m_listB.empty() && m_listA.back().entry->Sequence() < m_listB.back().entry->Sequence())) {
            m_list.swap(m_listB);
            table = tableB;
            m_tableUsed = 'B';
        } else {
            m_list.swap(m_listA);
        }
    } else {
        m_list.swap(m_listA);
    }

    if (!card) {
        ScanTrailers(m.blockBase, scanBlocks);
        chooseIdFromTrailers();
    }
    // The entry the recorder was writing, as the normal load rebuilds it; without any entry
    // the trailers below give every recording.
    if (m.hasTableB && !m_list.empty()) Recover(m, table);
    if (!m_list.empty())
        notes.push_back(std::string("index: table ") + m_tableUsed + " used, " +
                        Plural(m_list.size(), "entry", "entries"));
    notes.push_back("chunk trailers: " + Plural(m_salvage.blocksScanned, "block", "blocks") + " read, " +
                    std::to_string(m_salvage.trailersValid) + " valid" +
                    (m_salvage.trailersUnreadable
                         ? ", " + Plural(m_salvage.trailersUnreadable, "sector", "sectors") + " unreadable"
                         : std::string()));
    if (m_salvage.trailersValid != 0) AddUncoveredRuns(m);
    if (m_list.empty()) return Fail(IndexStatus::NoRecordings, "no recordings found");
    FinishSalvageList();
    notes.push_back("recordings: " + Plural(m_salvage.fromIndex, "entry", "entries") + " from the index, " +
                    std::to_string(m_salvage.rebuilt) + " rebuilt from chunk trailers, " +
                    Plural(m_salvage.leftovers, "leftover", "leftovers") +
                    " of partly overwritten recordings");
    m_result.status = IndexStatus::Ok;
    return First();
}

}  // namespace vembra
