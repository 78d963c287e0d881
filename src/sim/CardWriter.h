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
//
// Worn media: a number of chunks spread over the recordings can be given a damaged trailer
// at the end (when it is known which chunks are on the medium): a few flipped bits, as a
// bit error in the trailer's sector leaves it, or the whole sector zeroed. Their payloads
// stay intact.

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

// How a trailer is damaged: bit errors inside the checksummed bytes (magic, sequence, time
// and channel stay readable, the checksum fails), or the whole sector wiped to zeros.
enum class TrailerDamage { BitErrors, Wipe };

struct WriterOptions {
    MediumKind kind = MediumKind::Card;
    std::uint64_t cardBytes = 8ull << 30;  // card size (kind Card; also sets the ring size of Index)
    std::uint32_t cardId = 10000;
    std::int64_t formatSeconds = 0;  // recorder time the card was formatted
    int frameRate = 15;              // the configuration sector's frame rate (the recordings')
    PowerLossKind powerLoss = PowerLossKind::OpenEntry;
    std::set<std::uint32_t> corruptChunks;  // chunk sequences whose chunk is damaged on the medium
    std::set<int> corruptEntrySlots;        // slots whose entry in table A is damaged
    // Chunks whose trailer is damaged at the end, spread evenly over the chunks on the
    // medium; never a recording's first chunk, nor a channel's first or last chunk with
    // pictures in a recording, nor a chunk that announces no video.
    int damagedTrailers = 0;
    TrailerDamage trailerDamage = TrailerDamage::BitErrors;
    bool replace = false;  // overwrite an existing output
};

// A chunk whose trailer was damaged.
struct DamagedChunk {
    std::uint32_t sequence = 0;
    int channel = 0;    // 0-based
    int recording = 0;  // index of the recording (in the order they were written)
    TrailerDamage kind = TrailerDamage::BitErrors;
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
    // The chunks whose trailer Finish damaged, in sequence order; fewer than asked for when
    // the medium holds too few chunks that may be damaged.
    const std::vector<DamagedChunk>& DamagedChunks() const { return m_damaged; }

private:
    struct Slot;
    struct Output;
    // A chunk as written, for choosing the ones to damage.
    struct WrittenChunk {
        std::uint32_t sequence = 0;
        int channel = 0;
        int recording = 0;
        int slot = 0;
        int index = 0;  // in its block
        bool noVideo = false;
        bool recordingStart = false;  // the recording's first chunk
        bool present = true;          // false once a later block overwrote it
        bool corrupt = false;         // already damaged through corruptChunks
    };

    int NextSlot() const;
    void OpenBlock(const SimChunk& first, bool recordingStart);
    void CloseBlock();
    std::uint64_t DataPosition(int slot) const;
    // dataArea: the position is in the data area (for index files: in the part files).
    void WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t size, bool dataArea = false);
    // Reads back what was written (data area only).
    void ReadBack(std::uint64_t position, std::uint8_t* data, std::size_t size);
    int DataFile(std::uint64_t position, std::uint64_t& at);
    void WriteTables();
    void DamageTrailers();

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
    int m_recording = -1;  // index of the recording being written
    bool m_recordingFirst = false;
    std::vector<WrittenChunk> m_written;                 // in writing order
    std::vector<std::vector<std::size_t>> m_slotChunks;  // per slot: indices into m_written
    std::vector<DamagedChunk> m_damaged;
};

}  // namespace vembra::sim
