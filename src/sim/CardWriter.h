#pragma once
// Lays the simulated recorder's chunks out on a medium exactly as a recorder (or the
// player's backup) would: a card image with its header pair, both index tables, the
// configuration sector and the data area used as a ring of 16 MiB blocks; or a backup
// file (".sd"), a stream file (".ts") or an index file (".idx" with its 1 GiB part
// files). Output files are sparse: only written bytes take space.
//
// Blocks: a recording starts a new block; a block holds 1024 chunks, then the recording
// continues in the next one. On a card the blocks form a ring: the slot after the newest
// is reused, skipping protected blocks. Every block has one index entry that the writer
// keeps in memory and writes out at the end (the state the card is in when it is taken
// out of the recorder).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/RecorderSim.h"

namespace vembra::sim {

enum class MediumKind { Card, Backup, Stream, Index };

// How a recording ended when the power went: the open block's entry is either already in
// the table with last chunk sequence 0 (the recorder writes it when it opens the block),
// or not written at all (the slot still shows what was there before).
enum class PowerLossKind { OpenEntry, Unwritten };

struct WriterOptions {
    MediumKind kind = MediumKind::Card;
    std::uint64_t cardBytes = 8ull << 30;  // card size (kind Card; also sets the ring size of Index)
    std::uint32_t cardId = 10000;
    std::int64_t formatSeconds = 0;  // recorder time the card was formatted
    PowerLossKind powerLoss = PowerLossKind::OpenEntry;
    std::set<std::uint32_t> corruptChunks;  // chunk sequences whose chunk is damaged on the medium
    std::set<int> corruptEntrySlots;        // slots whose entry in table A is damaged
    bool replace = false;                   // overwrite an existing output
};

// Summary of one index entry as written (host values), for reports and tests.
struct WrittenEntry {
    int slot = 0;
    std::uint32_t sequence = 0;
    std::uint32_t firstChunk = 0;
    std::uint32_t lastChunk = 0;  // 0 for an entry left open by a power loss
    std::int64_t startSeconds = 0;
    std::int64_t endSeconds = 0;
    bool recordingStart = false;
    std::uint8_t protection = 0;
    int events = 0;
    int chunks = 0;        // chunks in the block (also when the entry is unwritten)
    bool written = true;   // false: lost with the power, not in the tables
    bool corrupt = false;  // damaged in table A
};

struct WriterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CCardWriter final : public IChunkSink {
public:
    // Opens the output (a temporary name beside it until Finish). Throws WriterError.
    CCardWriter(std::filesystem::path out, const WriterOptions& options);
    ~CCardWriter() override;

    void OnRecordingStart(const RecordingPlan& plan) override;
    void OnChunk(const SimChunk& chunk) override;
    void OnRecordingEnd(const RecordingPlan& plan) override;

    // Writes tables, headers and configuration sector, and gives the output its name.
    void Finish();

    // Block count of a card of that size (8 blocks at the end stay unused), 0 when too small.
    static std::uint32_t BlockCountFor(std::uint64_t cardBytes);

    std::uint32_t BlockCount() const { return m_blockCount; }
    // Entries in slot order (only slots that were used).
    std::vector<WrittenEntry> Entries() const;
    // The files the output consists of (the index file first, then its part files).
    const std::vector<std::filesystem::path>& Files() const { return m_files; }

private:
    struct Slot;
    struct Output;

    int NextSlot() const;
    void OpenBlock(const SimChunk& first, bool recordingStart);
    void CloseBlock();
    std::uint64_t DataPosition(int slot) const;
    // dataArea: the position is in the data area (for index files: in the part files).
    void WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t size, bool dataArea = false);
    void WriteTables();

    std::filesystem::path m_out;
    WriterOptions m_options;
    std::uint32_t m_blockCount = 0;
    std::vector<Slot> m_slots;
    int m_current = -1;   // slot being written, -1 when none
    int m_lastSlot = -1;  // slot opened last
    bool m_newRecording = false;
    std::uint32_t m_nextEntrySequence = 1;
    std::unique_ptr<Output> m_output;
    std::vector<std::filesystem::path> m_files;
    bool m_finished = false;
};

}  // namespace vembra::sim
