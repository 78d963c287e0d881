/*
 * Loads a medium's recording index. It opens a card drive or a file, reads one or two copies of
 * the slot table, and turns valid slots into a list of entries sorted by sequence. When there are
 * two copies, it keeps the one whose newest entry is newer. Recover then scans the block of the
 * slot the recorder was writing, rebuilding an entry the table did not yet hold and possibly
 * trimming the oldest entry it overwrote. ReadChunk reads a data position from the medium or, for
 * index files, from numbered part files under dcim. Fail empties the list and closes the reader,
 * so a failed Load leaves no entries.
 */
#include "storage/MediumIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "storage/CardFunctions.h"

namespace vembra {
namespace fs = std::filesystem;

namespace {

IndexEntry* EntryAt(std::uint8_t* table, std::uint32_t slot) {
    // Slots are fixed records of kRecordSize bytes laid out back to back.
    return reinterpret_cast<IndexEntry*>(table + std::size_t{slot} * kRecordSize);
}

std::string Hex(std::uint64_t v) {
    char buf[32];
    // Formats offsets for messages as 0x plus uppercase hex; 255 gives "0xFF".
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Drops the event slots recorded before chunk sequence `from`, keeping the rest in order.
void DropEventsBefore(IndexEntry& e, std::uint32_t from) {
    const int count = e.EventCount();
    // Counts the leading events below `from`. Events at chunks 5, 8 and 12 with `from` 9 give
    // first 2, which leaves 12 in slot 0, clears slots 1 and 2, and sets the count to 1.
    int first = 0;
    while (first < count && e.Event(first).chunk < from) ++first;
    if (first == 0) return;
    for (int k = first; k < count; ++k) e.SetEvent(k - first, e.Event(k));
    for (int k = count - first; k < count; ++k) e.SetEvent(k, EventSlot{});
    e.SetU8(entry_off::kEventCount, static_cast<std::uint8_t>(count - first));
}

}  // namespace

// Finds the directory that holds an index file's part files. It climbs from the file's directory
// to the top of its file system and uses that root if it has a dcim folder, otherwise the file's
// own directory. When the directory cannot be stat'ed, it alone is checked.
std::string PartRootFor(const std::string& indexPath) {
    std::error_code ec;
    fs::path dir = fs::absolute(indexPath, ec).parent_path();
    const fs::path own = dir;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        const dev_t dev = st.st_dev;
        // Climb while the parent lies on the same file system.
        while (dir.has_parent_path() && dir.parent_path() != dir) {
            struct stat up {};
            if (::stat(dir.parent_path().c_str(), &up) != 0 || up.st_dev != dev) break;
            dir = dir.parent_path();
        }
    }
    if (fs::is_directory(dir / "dcim", ec)) return dir.string();
    return own.string();
}

const ListedEntry* CMediumIndex::Fail(IndexStatus status, std::string detail) {
    m_result.status = status;
    m_result.detail = std::move(detail);
    m_list.clear();
    m_reader.Close();  // the source context stops
    m_openPart = 0;
    return nullptr;
}

const ListedEntry* CMediumIndex::Load(const SourceAddress& source) {
    // Salvage sources load by their own path; every other load first resets the salvage state.
    if (source.salvage) return LoadSalvage(source);
    m_salvaged = false;
    m_salvage = {};
    m_runs.clear();
    if (m_openPart != 0) {
        // The reader holds a part file of the last index file, not the medium itself.
        m_reader.Close();
        m_openPart = 0;
    }
    m_result = {};
    m_list.clear();
    m_oldestCopy.reset();
    m_freshEntry.reset();
    m_kind = source.kind;
    // Table A is assumed until B's copy is chosen below.
    m_tableUsed = 'A';
    m_cardId = 0;
    if (!IsPlayableKind(source.kind)) return Fail(IndexStatus::NotPlayable, "not a recording source");

    Medium m;
    if (source.kind == kSourceCard) {
        // A reader still open from the previous load is reused rather than opened again.
        if (!m_reader.IsOpen() && !m_reader.OpenPhysicalDrive(source.drive, StoAccess::Read)) {
            // The OS error is stored before Fail, which leaves it in the result.
            m_result.osError = m_reader.LastError();
            return Fail(IndexStatus::OpenFailed, "cannot open drive " + std::to_string(source.drive));
        }
        switch (ReadCardHeader(m_reader, m_header)) {
            case HeaderStatus::Ok:
                break;
            case HeaderStatus::CopyAInvalid:
                return Fail(IndexStatus::HeaderInvalid,
                            "card header copy A at 0x6000000 is invalid (magic or checksum)");
            default:
                return Fail(IndexStatus::HeaderInvalid,
                            "card header copy B at 0x7000000 is invalid (magic or checksum)");
        }
        if (m_header.BlockCount() == 0)
            return Fail(IndexStatus::NoBlocks, "the card header's block count is 0");
        m.count = m_header.BlockCount();
        m.tableA = kCardTableAOffset;
        m.tableB = kCardTableBOffset;
        m.hasTableB = true;
        m.blockBase = kCardBlockBase;
        m.entryBase = kCardTableAOffset;
        m.card = true;
        m_cardId = m_header.CardId();
    } else {
        if (!m_reader.IsOpen() && !m_reader.OpenFile(source.address, StoAccess::Read)) {
            m_result.osError = m_reader.LastError();
            return Fail(IndexStatus::OpenFailed, "cannot open " + source.address);
        }
        // Files always hold kFileEntryCount slots with blocks from kFileBlockBase. Only index
        // files get a second table and a part root.
        m.count = kFileEntryCount;
        m.blockBase = kFileBlockBase;
        if (source.kind == kSourceIndexFile) {
            m.tableA = kIndexFileTableAOffset;
            m.tableB = kIndexFileTableBOffset;
            m.hasTableB = true;
            m_indexPath = source.address;
            m_partRoot = PartRootFor(source.address);
        }
    }
    m_openPart = 0;

    // Both tables share one buffer of 2 × count records, which is reallocated only when the slot
    // count changes; table B starts at record `count`.
    if (m.count != m_count || m_tables.size() == 0) {
        m_count = m.count;
        if (!m_tables.Resize(std::size_t{2} * m_count * kRecordSize))
            return Fail(IndexStatus::AllocFailed, "out of memory for the index tables");
    }
    // The chunk buffer is allocated once and reused by every later load.
    if (!m_chunk.data() && !m_chunk.Resize(kChunkSize))
        return Fail(IndexStatus::AllocFailed, "out of memory");

    std::uint8_t* tableA = m_tables.data();
    std::uint8_t* tableB = m_tables.data() + std::size_t{m_count} * kRecordSize;
    std::vector<ListedEntry>& listA = m_listA;
    std::vector<ListedEntry>& listB = m_listB;
    std::uint32_t badSlot = 0;
    // With no damage record passed, any read failure or missing card magic fails the whole load.
    switch (LoadTable(m.tableA, tableA, m, listA, &badSlot)) {
        case TableResult::Ok:
            break;
        case TableResult::ReadFailed:
            return Fail(IndexStatus::TableReadFailed,
                        "index table A at " + Hex(m.tableA) + " cannot be read");
        case TableResult::ParseFailed:
            return Fail(IndexStatus::TableParseFailed,
                        "index table A slot " + std::to_string(badSlot) + " has no entry magic");
    }

    if (!m.hasTableB) {
        // Backup and stream files: their list is the entry list; an empty one fails.
        if (listA.empty()) return Fail(IndexStatus::NoRecordings, "no valid index entry in the file");
        m_list.swap(listA);
        m_result.status = IndexStatus::Ok;
        return First();
    }

    switch (LoadTable(m.tableB, tableB, m, listB, &badSlot)) {
        case TableResult::Ok:
            break;
        case TableResult::ReadFailed:
            return Fail(IndexStatus::TableReadFailed,
                        "index table B at " + Hex(m.tableB) + " cannot be read");
        case TableResult::ParseFailed:
            return Fail(IndexStatus::TableParseFailed,
                        "index table B slot " + std::to_string(badSlot) + " has no entry magic");
    }

    std::uint8_t* table = tableA;
    // B is used when A has no entries or when B's newest entry has the higher sequence; on a tie A
    // wins.
    if (listA.empty() ||
        (!listB.empty() && listA.back().entry->Sequence() < listB.back().entry->Sequence())) {
        m_list.swap(listB);
        table = tableB;
        m_tableUsed = 'B';
    } else {
        m_list.swap(listA);
    }

    if (!m.card) {
        // No header names the card id of an index file: take it from its newest entry, or
        // from the first chunk of slot 0 when it has none.
        if (!m_list.empty()) {
            m_cardId = m_list.back().entry->CardId();
        } else if (ReadChunk(BlockPosition(m.blockBase, 0), m_chunk.data())) {
            const std::uint8_t* t = m_chunk.data() + kTrailerOffset;
            if (std::memcmp(t, kTrailerMagicBytes, 4) == 0 && ChecksumMatches(t))
                m_cardId = ReadBe32(t + trailer_off::kCardId);
        }
    }
    // Recover runs only for media with two tables, and it succeeds even on an empty list when the
    // writing slot held chunks in sequence.
    if (!Recover(m, table))
        return Fail(IndexStatus::NoRecordings, "no recordings (nothing valid to rebuild)");
    m_result.status = IndexStatus::Ok;
    return First();
}

// Reads `count` slots from `offset` into `table`, converts the valid ones to host order, and lists
// them sorted by sequence with the ends of open entries filled in. Without a damage record, a
// failed seek or read returns ReadFailed and a card slot without the entry magic returns
// ParseFailed. With one, such slots are counted there and marked invalid, and the load goes on,
// with firstBad set to the first damaged slot.
CMediumIndex::TableResult CMediumIndex::LoadTable(std::uint64_t offset, std::uint8_t* table, const Medium& m,
                                                  std::vector<ListedEntry>& list, std::uint32_t* badSlot,
                                                  TableDamage* damage) {
    list.clear();
    list.reserve(m_count);
    m_sortKeys.clear();
    m_sortFlags.clear();
    const auto noteBad = [&](std::uint32_t slot) {
        // firstBad is set only while no damage has yet been counted.
        if (damage->noMagic + damage->invalid + damage->unread == 0) damage->firstBad = slot;
    };
    // With a damage record, a table that cannot be reached counts every slot as unread and yields
    // an empty list.
    if (!m_reader.Seek(static_cast<std::int64_t>(offset))) {
        if (!damage) return TableResult::ReadFailed;
        noteBad(0);
        damage->unread = m_count;
        return TableResult::Ok;
    }
    // Lowest and highest sequence seen so far, for the provisional ends.
    IndexEntry* lowest = nullptr;
    IndexEntry* highest = nullptr;
    // The table is read in pieces and each piece parsed while it is still in the cache.
    for (std::uint32_t from = 0; from < m_count; from += kSlotsPerRead) {
        const std::uint32_t to = std::min(m_count, from + kSlotsPerRead);
        if (!m_reader.Read(table + std::size_t{from} * kRecordSize, std::size_t{to - from} * kRecordSize)) {
            if (!damage) return TableResult::ReadFailed;
            // What cannot be read holds nothing; the slots read before still count.
            std::memset(table + std::size_t{from} * kRecordSize, 0,
                        std::size_t{m_count - from} * kRecordSize);
            // The unread tail is zeroed and classed invalid; only the first failed piece is
            // counted, and reading stops there.
            for (std::uint32_t slot = from; slot < m_count; ++slot)
                EntryAt(table, slot)->SetClass(kClassInvalid);
            noteBad(from);
            damage->unread += m_count - from;
            break;
        }
        for (std::uint32_t slot = from; slot < to; ++slot) {
            IndexEntry* e = EntryAt(table, slot);
            std::uint8_t* raw = e->data();
            // Only card tables require the entry magic in every slot; for files, validity alone
            // decides.
            if (m.card && ReadBe32(raw + entry_off::kMagic) != kEntryMagic) {
                if (!damage) {
                    *badSlot = slot;
                    return TableResult::ParseFailed;
                }
                noteBad(slot);
                ++damage->noMagic;
                e->SetClass(kClassInvalid);
                continue;
            }
            const bool valid = m.card ? CardEntryValid(raw, m_cardId) : FileEntryValid(raw);
            // A slot with the magic and a nonzero sequence that fails validation is counted as
            // invalid damage; a slot without magic or with sequence 0 is simply empty.
            if (!valid && damage && ReadBe32(raw + entry_off::kMagic) == kEntryMagic &&
                ReadBe32(raw + entry_off::kSequence) != 0) {
                noteBad(slot);
                ++damage->invalid;
            }
            if (!valid) e->SetClass(kClassInvalid);
            // A slot whose stored class is already invalid is skipped even when it validates.
            if (e->Class() == kClassInvalid) continue;
            e->ToHost();
            // Each sort key pairs a sequence with a list position. Each flag records whether the
            // entry was open (last chunk 0) as read, before any end is filled in below.
            m_sortKeys.emplace_back(e->Sequence(), static_cast<std::uint32_t>(list.size()));
            m_sortFlags.push_back(e->LastChunk() == 0 ? 1 : 0);
            list.push_back(
                {e, slot, m.entryBase + std::uint64_t{slot} * kRecordSize, BlockPosition(m.blockBase, slot)});

            // An ordinary entry still being written gets its end from the entry that follows
            // it in sequence. Only a direct successor is used: a later one would stretch the
            // end over the entries between them.
            if (!lowest || e->Sequence() < lowest->Sequence()) {
                // When e becomes the new lowest exactly one sequence below the previous lowest, an
                // open ordinary e ends one chunk before its successor starts; a successor starting
                // at chunk 500 gives last chunk 499.
                if (lowest && e->Class() == kClassOrdinary && e->LastChunk() == 0 &&
                    lowest->Sequence() == e->Sequence() + 1) {
                    e->SetLastChunk(lowest->FirstChunk() - 1);
                    e->SetEndTime(lowest->StartTime());
                }
                lowest = e;
            }
            if (!highest || e->Sequence() > highest->Sequence()) {
                // This is the mirror case: e becomes the new highest right after an open ordinary
                // highest.
                if (highest && highest->Class() == kClassOrdinary && highest->LastChunk() == 0 &&
                    e->Sequence() == highest->Sequence() + 1) {
                    highest->SetLastChunk(e->FirstChunk() - 1);
                    highest->SetEndTime(e->StartTime());
                }
                highest = e;
            }
        }
    }
    // Sort on compact keys gathered while parsing, so that no entry is touched again (a full
    // card's tables are far larger than the cache). The position breaks ties: a stable sort.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>& keys = m_sortKeys;
    // Counts the positions where the sequence drops and remembers the last one.
    std::size_t descents = 0, breakAt = 0;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (keys[i - 1].first > keys[i].first) {
            ++descents;
            breakAt = i;
        }
    }
    // One drop with the last key below the first means the slots hold a rotated sorted run. For 7
    // 8 9 1 2 3, rotating at position 3 gives 1 2 3 7 8 9 without a sort; with no drop the list is
    // already in order.
    if (descents == 1 && keys.back().first < keys.front().first) {
        // A ring that has wrapped once: the slots hold one rotation of the sorted list.
        std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(breakAt), list.end());
        std::rotate(m_sortFlags.begin(), m_sortFlags.begin() + static_cast<std::ptrdiff_t>(breakAt),
                    m_sortFlags.end());
    } else if (descents > 0) {
        // Otherwise the keys are sorted, and the list and flags are reordered through their stored
        // positions.
        std::sort(keys.begin(), keys.end());
        std::vector<ListedEntry>& ordered = m_sortScratch;
        ordered.clear();
        for (const auto& k : keys) ordered.push_back(list[k.second]);
        list.swap(ordered);
        std::vector<std::uint8_t>& missing = m_sortFlags;
        m_sortFlags2.assign(missing.size(), 0);
        for (std::size_t i = 0; i < keys.size(); ++i) m_sortFlags2[i] = missing[keys[i].second];
        missing.swap(m_sortFlags2);
    }
    // Every entry but the newest that is still open ends where the next one starts.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        // Only entries flagged open when read are touched, and only if the pass above left them
        // open; the last entry keeps its state.
        if (!m_sortFlags[i]) continue;
        IndexEntry& e = *list[i].entry;
        if (e.LastChunk() == 0) {
            e.SetLastChunk(list[i + 1].entry->FirstChunk() - 1);
            e.SetEndTime(list[i + 1].entry->StartTime());
        }
    }
    return TableResult::Ok;
}

std::string CMediumIndex::PartFilePath(std::uint32_t number) const {
    char name[32];
    // Part files are named by an eight-digit zero-padded number, so 42 gives dcim/00000042.raw
    // under the part root.
    std::snprintf(name, sizeof name, "%08u.raw", number);
    return (fs::path(m_partRoot) / "dcim" / name).string();
}

bool CMediumIndex::ReadChunk(std::uint64_t dataPosition, std::uint8_t* chunk) {
    std::uint64_t offset = dataPosition;
    // For index files, the position is mapped to a part file and an offset. The reader is reopened
    // only when the part changes, and a failed open leaves m_openPart 0, so the next call tries
    // again.
    if (m_kind == kSourceIndexFile) {
        const PartFilePosition part = MapPartFile(dataPosition);
        if (part.number != m_openPart || !m_reader.IsOpen()) {
            m_reader.Close();
            m_openPart = 0;
            if (!m_reader.OpenFile(PartFilePath(part.number), StoAccess::Read)) return false;
            m_openPart = part.number;
        }
        offset = part.offset;
    }
    return m_reader.Seek(static_cast<std::int64_t>(offset)) && m_reader.Read(chunk, kChunkSize);
}

// The first chunk sets the start; every chunk moves the end; an event chunk adds an event slot
// while room is left.
void CMediumIndex::AddChunkToEntry(IndexEntry& e, const ChunkTrailer& t, bool first) {
    const std::uint32_t seq = t.Sequence();
    if (first) {
        e.SetFirstChunk(seq);
        e.SetStartTime(t.RecTime());
    }
    e.SetLastChunk(seq);
    e.SetEndTime(t.RecTime());
    if (t.StartFlag()) e.SetU8(entry_off::kStartFlag, 1);
    const std::uint16_t type = t.EventType();
    if (type == 0) return;
    const int used = e.EventCount();
    // An event beyond kEventSlotCount is dropped, but its chunk still extends the entry.
    if (used < kEventSlotCount) {
        EventSlot ev;
        ev.chunk = seq;
        std::memcpy(ev.time.data(), t.RecTime(), kRecorderTimeSize);
        ev.type = type;
        e.SetEvent(used, ev);
        e.SetU8(entry_off::kEventCount, static_cast<std::uint8_t>(used + 1));
    }
    // Only a protected chunk on an ordinary entry changes the class: type 1 gives kClassGsensor
    // and any other type kClassOtherEvent. A class set earlier is kept.
    if (t.ProtectFlag() && e.Class() == kClassOrdinary)
        e.SetClass(type == 1 ? kClassGsensor : kClassOtherEvent);
}

// Reads up to kMaxChunkReads chunks of one block and appends to target those whose sequence
// continues it. The scan stops at a failed read, at the second invalid or out-of-sequence chunk,
// or at the first chunk that still belongs to oldest.
CMediumIndex::ScanResult CMediumIndex::ScanBlock(IndexEntry& target, std::uint64_t dataPosition,
                                                 ListedEntry* oldest) {
    ScanResult r;
    alignas(8) ChunkTrailer trailer;
    for (std::uint32_t i = 0; i < kMaxChunkReads; ++i) {
        if (!ReadChunk(dataPosition + ChunkOffset(i), m_chunk.data())) break;
        const std::uint8_t* raw = m_chunk.data() + kTrailerOffset;
        if (!TrailerValid(raw, m_cardId)) {
            // Invalid and out-of-sequence chunks share one failure count, and the two failures
            // need not be consecutive.
            if (++r.failed >= 2) break;
            continue;
        }
        std::memcpy(trailer.data(), raw, kRecordSize);
        trailer.ToHost();
        const std::uint32_t seq = trailer.Sequence();
        if (oldest && seq <= oldest->entry->LastChunk()) {
            // The rest of the block still holds the old recording the ring is overwriting.
            IndexEntry& old = *oldest->entry;
            // Here good + failed equals the current chunk index in the block, so the oldest
            // entry's data now starts at that chunk, with its first chunk at seq.
            oldest->dataPosition += ChunkOffset(r.good + r.failed);
            old.SetFirstChunk(seq);
            old.SetStartTime(trailer.RecTime());
            DropEventsBefore(old, seq);
            break;
        }
        // A chunk joins target only when its sequence is the next one counted from target's first
        // chunk.
        if (seq == target.FirstChunk() + r.good) {
            AddChunkToEntry(target, trailer, r.good == 0);
            ++r.good;
            continue;
        }
        if (++r.failed >= 2) break;
    }
    return r;
}

// Rebuilds the entry the recorder was writing when the table was last saved. A copy of the oldest
// ordinary entry, or of the first entry if none is ordinary, stands in for the table record so
// that it can be trimmed. The writing slot is found after the newest entry, and its block is
// scanned into a fresh entry. Returns false only when the list was empty and the slot held no
// chunk in sequence.
bool CMediumIndex::Recover(const Medium& m, std::uint8_t* table) {
    const bool wasEmpty = m_list.empty();
    std::size_t oldestIdx = 0;
    ListedEntry* oldest = nullptr;
    if (!wasEmpty) {
        while (oldestIdx < m_list.size() && m_list[oldestIdx].entry->Class() != kClassOrdinary) ++oldestIdx;
        if (oldestIdx == m_list.size()) oldestIdx = 0;
        m_oldestCopy = std::make_unique<IndexEntry>(*m_list[oldestIdx].entry);
        m_list[oldestIdx].entry = m_oldestCopy.get();
        oldest = &m_list[oldestIdx];
    }
    const std::uint32_t oldestSlot = oldest ? oldest->slot : 0;
    const std::uint32_t newestSlot = wasEmpty ? 0 : m_list.back().slot;
    const std::uint32_t newestSeq = wasEmpty ? 0 : m_list.back().entry->Sequence();
    const std::uint32_t newestLast = wasEmpty ? 0 : m_list.back().entry->LastChunk();

    // The slot the recorder was writing: the first after the newest that is free (class 0
    // or 4) or holds the oldest ordinary entry.
    std::uint32_t slot = 0;
    // With an empty list, slot 0 is scanned. When no slot matches within `count` steps, the search
    // ends back at the newest slot.
    if (!wasEmpty) {
        slot = newestSlot;
        for (std::uint32_t step = 0; step < m_count; ++step) {
            slot = (slot + 1) % m_count;
            const std::uint8_t cls = EntryAt(table, slot)->Class();
            if (cls == kClassOrdinary || cls == kClassInvalid || slot == oldestSlot) break;
        }
    }

    // The rebuilt entry lives apart from the table so that list references into the slot
    // stay intact until it is known to hold a newer recording.
    m_freshEntry = std::make_unique<IndexEntry>();
    IndexEntry& fresh = *m_freshEntry;
    fresh.SetU32(entry_off::kMagic, kEntryMagic);
    // The fresh entry continues the newest: its sequence is one higher and its first chunk lies
    // just past the newest's last chunk, so a newest ending at chunk 900 gives 901. An empty list
    // gives sequence 1 and chunk 1.
    fresh.SetSequence(wasEmpty ? 1 : newestSeq + 1);
    fresh.SetU8(entry_off::kRebuilt, 1);
    fresh.SetU16(entry_off::kWords + 0, 1);
    fresh.SetU16(entry_off::kWords + 2, 1);
    fresh.SetU32(entry_off::kCardId, m_cardId);
    fresh.SetFirstChunk(wasEmpty ? 1 : newestLast + 1);
    fresh.SetLastChunk(wasEmpty ? 1 : newestLast + 1);

    const bool slotIsOldest = !wasEmpty && slot == oldestSlot;
    const std::uint64_t slotData = BlockPosition(m.blockBase, slot);
    // The scan may trim the oldest entry only when the writing slot is that entry's slot.
    const ScanResult scan = ScanBlock(fresh, slotData, slotIsOldest ? oldest : nullptr);

    // With nothing new in the slot, the list stands, but the newest entry is marked rebuilt and
    // closed if it is still open.
    if (scan.good == 0) {
        if (wasEmpty) return false;
        ListedEntry& newest = m_list.back();
        // It is rescanned only when the writing slot differs from its own slot and it is still
        // open; clearing the event count first keeps its events from being doubled.
        if (slot != newestSlot && newest.entry->LastChunk() == 0) {
            // Power was lost while the newest block was written: rebuild it from its chunks.
            newest.entry->SetU8(entry_off::kEventCount, 0);
            newest.entry->SetU8(entry_off::kRebuilt, 1);
            ScanBlock(*newest.entry, newest.dataPosition, nullptr);
        }
        newest.entry->SetU8(entry_off::kRebuilt, 1);
        // An entry still without an end gets a one-chunk span at its start.
        if (newest.entry->LastChunk() == 0) {
            newest.entry->SetLastChunk(newest.entry->FirstChunk());
            newest.entry->SetEndTime(newest.entry->StartTime());
        }
        return true;
    }

    // The slot holds a newer recording: it replaces whatever the list had in that slot
    // (except the saved oldest entry, whose remaining chunks may still lie behind it).
    std::vector<ListedEntry> kept;
    kept.reserve(m_list.size() + 1);
    for (std::size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].slot != slot || (!wasEmpty && i == oldestIdx)) kept.push_back(m_list[i]);
    kept.push_back({m_freshEntry.get(), slot, m.entryBase + std::uint64_t{slot} * kRecordSize, slotData});
    // The oldest copy is dropped only when the scan used all kMaxChunkReads reads without stopping
    // at chunks of the old recording.
    if (kept.size() > 1 && slotIsOldest && scan.good + scan.failed >= kMaxChunkReads) {
        // The new recording has overwritten the old one completely.
        kept.erase(std::find_if(kept.begin(), kept.end(),
                                [&](const ListedEntry& e) { return e.entry == m_oldestCopy.get(); }));
    }
    m_list = std::move(kept);
    return true;
}

const ListedEntry* CMediumIndex::Next(const ListedEntry* entry) const {
    // Returns the following list entry, or null for the last entry, for null, and for a pointer
    // outside the current list.
    if (!entry || m_list.empty() || entry < m_list.data() || entry >= m_list.data() + m_list.size())
        return nullptr;
    const std::size_t i = static_cast<std::size_t>(entry - m_list.data()) + 1;
    return i < m_list.size() ? &m_list[i] : nullptr;
}

}  // namespace vembra
