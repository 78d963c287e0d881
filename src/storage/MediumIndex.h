#pragma once
// The index of recordings on a medium: loading the index tables of a card, backup file
// (".sd"), stream file (".ts") or index file (".idx"), choosing between tables A and B,
// rebuilding the entry the recorder was writing when it lost power, and addressing chunks.
//
// All four media share one procedure, parameterised by where the tables and the data
// blocks lie. The index never writes to the medium: class-4 marks, provisional ends and the
// rebuilt entry change only the in-memory copies. The source context owns the reader and
// one CMediumIndex over it; list references stay valid until the next Load.
//
// Index files keep their data in 1 GiB part files named "dcim/%08d.raw" at the root of the
// file system that holds the index file (or, when that root has no "dcim" folder, in a
// "dcim" folder beside the index file). Part files are only ever opened for reading.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/CardLayout.h"
#include "storage/SourceAddress.h"
#include "storage/StoReader.h"

namespace vembra {

// Where a salvaged entry came from; every entry of a normal load is Index.
enum class EntryOrigin : std::uint8_t {
    Index,     // an index table (or the open-entry recovery)
    Trailers,  // rebuilt from the chunk trailers of a block no index entry describes
    Leftover,  // chunks of an older recording that a newer one only partly overwrote
};

struct ListedEntry {
    IndexEntry* entry = nullptr;      // host order; in the index buffer or a private copy
    std::uint32_t slot = 0;           // table slot = data block number
    std::uint64_t entryPosition = 0;  // slot * 512 (+ 0x8000000 on a card)
    std::uint64_t dataPosition =
        0;  // block base + slot * 16 MiB (advanced when the ring overwrote its start)
    EntryOrigin origin = EntryOrigin::Index;
};

// What the salvage load took from where, for the user.
struct SalvageReport {
    std::vector<std::string> notes;  // one line each: header, card id, tables, scan
    char headerCopy = 0;             // cards: 'A' or 'B' taken, 0 when neither copy is valid
    bool cardIdFromTrailers = false;
    std::uint32_t blocksScanned = 0;
    std::uint64_t trailersValid = 0;       // trailers that pass magic, checksum and sequence
    std::uint64_t trailersUnreadable = 0;  // trailer sectors the medium refused (read errors)
    std::uint32_t fromIndex = 0, rebuilt = 0, leftovers = 0;
};

enum class IndexStatus {
    Ok,
    NotPlayable,    // the source kind has no medium
    OpenFailed,     // osError says why
    HeaderInvalid,  // a card header copy failed its magic or checksum
    NoBlocks,       // the header's block count is 0
    AllocFailed,
    TableReadFailed,
    TableParseFailed,  // a card table slot without the entry magic
    NoRecordings,      // nothing valid on the medium and nothing to rebuild
};

struct IndexLoadResult {
    IndexStatus status = IndexStatus::NotPlayable;
    int osError = 0;
    std::string detail;  // one line for the user: which check failed
};

class CMediumIndex {
public:
    explicit CMediumIndex(CStoReader& reader) : m_reader(reader) {}

    // Opens the medium when the reader is closed (read-only), reads and parses the tables,
    // rebuilds the open entry on cards and index files, and returns the entry with the
    // lowest sequence, or nothing (the reason is in Result()).
    // A source marked salvage goes through LoadSalvage instead.
    const ListedEntry* Load(const SourceAddress& source);
    // The salvage load, for media whose header or index is damaged; reads only, like Load.
    // Takes the valid header copy when only one is, parses what each table still holds
    // (a slot without the entry magic is skipped, not fatal), scans the trailers of every
    // data block, rebuilds entries for blocks no index entry describes (one per run of
    // consecutive chunk sequences) and lists what is left of partly overwritten recordings
    // as leftover entries. The list is in recording order, sequences renumbered where the
    // rebuilt entries need room. NoRecordings when no valid chunk belongs to the card.
    const ListedEntry* LoadSalvage(const SourceAddress& source);
    const SalvageReport& Salvage() const { return m_salvage; }
    bool Salvaged() const { return m_salvaged; }
    const IndexLoadResult& Result() const { return m_result; }

    const std::vector<ListedEntry>& Entries() const { return m_list; }
    const ListedEntry* First() const { return m_list.empty() ? nullptr : &m_list.front(); }
    // The entry after the given one in list order, or nothing.
    const ListedEntry* Next(const ListedEntry* entry) const;

    // Data position of chunk k of an entry (before any part-file mapping).
    static std::uint64_t ChunkPosition(const ListedEntry& entry, std::uint32_t chunkIndex) {
        return entry.dataPosition + ChunkOffset(chunkIndex);
    }
    // Reads the 16 KiB chunk at a data position (through the part-file mapping of an index
    // file) into a page-aligned buffer; false when the medium does not have it.
    bool ReadChunk(std::uint64_t dataPosition, std::uint8_t* chunk);

    int Kind() const { return m_kind; }
    std::uint32_t SlotCount() const { return m_count; }
    // A salvage without a valid header copy has only a stand-in built from the trailers.
    bool HasCardHeader() const {
        return m_kind == kSourceCard && m_result.status == IndexStatus::Ok &&
               (!m_salvaged || m_salvage.headerCopy);
    }
    const CardHeader& Header() const { return m_header; }
    // The card id chunks are checked against: the header's on a card; on an index file that
    // of its newest entry (or of the first chunk when it has none); unused for ".sd"/".ts".
    std::uint32_t CardId() const { return m_cardId; }
    // Which table the list came from: 'A' or 'B'.
    char TableUsed() const { return m_tableUsed; }

    // Where the part files of an index file are looked for (a folder holding "dcim").
    const std::string& PartRoot() const { return m_partRoot; }

private:
    struct Medium {
        std::uint32_t count = 0;
        std::uint64_t tableA = 0;
        std::uint64_t tableB = 0;
        bool hasTableB = false;
        std::uint64_t blockBase = 0;
        std::uint64_t entryBase = 0;
        bool card = false;
    };

    const ListedEntry* Fail(IndexStatus status, std::string detail);
    enum class TableResult { Ok, ReadFailed, ParseFailed };
    // Damage a salvage parse passed over.
    struct TableDamage {
        std::uint32_t noMagic = 0;   // card slots without the entry magic
        std::uint32_t invalid = 0;   // entries in use that fail their checks
        std::uint32_t unread = 0;    // slots that could not be read
        std::uint32_t firstBad = 0;  // the first slot of either kind
    };
    // Reads a table and parses it into a list sorted by sequence, with missing ends filled.
    // ParseFailed: a card slot without the entry magic (its number in badSlot). With damage
    // given (salvage), such slots and unreadable parts count as unused instead.
    TableResult LoadTable(std::uint64_t offset, std::uint8_t* table, const Medium& m,
                          std::vector<ListedEntry>& list, std::uint32_t* badSlot,
                          TableDamage* damage = nullptr);
    bool Recover(const Medium& m, std::uint8_t* table);
    struct ScanResult {
        std::uint32_t good = 0;
        std::uint32_t failed = 0;
    };
    ScanResult ScanBlock(IndexEntry& target, std::uint64_t dataPosition, ListedEntry* oldest);
    // Adds the next valid chunk of a recording to the entry being rebuilt (the first one sets
    // its start): its end, start flag and event (protecting the entry when the event does).
    static void AddChunkToEntry(IndexEntry& e, const ChunkTrailer& t, bool first);
    std::string PartFilePath(std::uint32_t number) const;

    // ---- Salvage
    // A run of valid chunks in one block whose sequences follow their positions.
    struct TrailerRun {
        IndexEntry entry;  // host order, built from the trailers as the open-entry recovery does
        std::uint32_t block = 0;
        std::uint32_t firstIndex = 0;  // chunk index in the block of the run's first valid chunk
        std::uint32_t lastIndex = 0;
        std::uint32_t chunks = 0;  // valid chunks
        std::uint32_t cardId = 0;
    };
    // Reads len bytes at a data position (through the part files of an index file).
    bool ReadData(std::uint64_t dataPosition, std::uint8_t* out, std::size_t len);
    // Reads the trailers of `blocks` blocks from blockBase into m_runs.
    void ScanTrailers(std::uint64_t blockBase, std::uint32_t blocks);
    // Turns the runs of the chosen card id that the list does not cover into entries.
    void AddUncoveredRuns(const Medium& m);
    void FinishSalvageList();
    std::vector<TrailerRun> m_runs;
    SalvageReport m_salvage;
    bool m_salvaged = false;

    // Table slots read at a time (256 KiB): parsed while still in the cache.
    static constexpr std::uint32_t kSlotsPerRead = 512;

    CStoReader& m_reader;
    IndexLoadResult m_result;
    int m_kind = kSourceNone;
    std::uint32_t m_count = 0;
    AlignedBuffer m_tables;  // table A in the first half, table B in the second
    AlignedBuffer m_chunk;   // one 16 KiB chunk
    std::vector<ListedEntry> m_list;
    // Working lists of the two tables and the sort's scratch, kept to reuse their memory.
    std::vector<ListedEntry> m_listA, m_listB, m_sortScratch;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_sortKeys;  // (sequence, list position)
    std::vector<std::uint8_t> m_sortFlags, m_sortFlags2;              // entry may still be open
    std::unique_ptr<IndexEntry> m_oldestCopy;  // the oldest ordinary entry, kept apart from its slot
    std::unique_ptr<IndexEntry> m_freshEntry;  // the entry rebuilt from chunk trailers
    CardHeader m_header;
    std::uint32_t m_cardId = 0;
    char m_tableUsed = 'A';
    std::string m_indexPath;
    std::string m_partRoot;
    std::uint32_t m_openPart = 0;  // part file the reader holds (0: the index file itself)
};

// The folder whose "dcim" subfolder holds an index file's part files: the root of the file
// system that holds it, or the index file's own folder when that root has no "dcim".
std::string PartRootFor(const std::string& indexPath);

}  // namespace vembra
