/*
 * Writes a simulated recorder medium (a card image, a backup or stream file, or an index file with
 * its 1 GiB part files in a "dcim" folder) from recording and chunk events. The constructor fixes
 * the slot count and opens the main file under a ".partial" name; OnRecordingStart, OnChunk and
 * OnRecordingEnd then fill the slots block by block, writing each chunk's bytes at once while
 * keeping in memory the table entry each slot will get. Finish damages the chosen trailers, writes
 * the index tables and headers, syncs every file and renames the main file into place; until it
 * succeeds, the Output destructor removes what was written. Entries, m_written and m_damaged
 * describe what ended up on the medium.
 */
#include "sim/CardWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "sim/SimRecords.h"
#include "storage/CardLayout.h"

namespace vembra::sim {
namespace fs = std::filesystem;

namespace {

// Reads errno at the call, so it must directly follow the failing system call.
std::string SystemError(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

// table and live differ only while a block is open or after a power loss; tableValid false makes
// WriteTables emit an empty entry for the slot.
struct CCardWriter::Slot {
    bool used = false;
    EntryFields table;  // what the index tables will show for this slot
    bool tableValid = false;
    EntryFields live;  // the block being (or last) written here
    int chunks = 0;
    bool liveWritten = true;  // false when the live block's entry was lost with the power
};

// The files being written: the main file under a temporary name, and for index files the
// 1 GiB part files that hold the data area.
struct CCardWriter::Output {
    int fd = -1;
    fs::path temp;
    fs::path partFolder;
    std::map<std::uint64_t, int> parts;  // part file number -> descriptor
    std::vector<fs::path> partPaths;
    bool complete = false;
    // True only when this writer made the folder, so the destructor never removes a folder that
    // was already there.
    bool createdPartFolder = false;

    // An output that was not finished is removed: no half-written file is left behind.
    ~Output() {
        for (auto& [n, pfd] : parts) ::close(pfd);
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        if (!temp.empty()) fs::remove(temp, ec);
        if (!complete) {
            for (const auto& path : partPaths) fs::remove(path, ec);
            if (createdPartFolder) fs::remove(partFolder, ec);  // only removes it while empty
        }
    }
};

// Blocks are counted after kCardBlockBase, less kReservedTailBlocks, and capped at kMaxCardBlocks;
// 0 means the size cannot hold even one block.
std::uint32_t CCardWriter::BlockCountFor(std::uint64_t cardBytes) {
    if (cardBytes <= kCardBlockBase) return 0;
    const std::uint64_t blocks = (cardBytes - kCardBlockBase) / kBlockSize;
    if (blocks <= kReservedTailBlocks) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks - kReservedTailBlocks, kMaxCardBlocks));
}

CCardWriter::CCardWriter(fs::path out, const WriterOptions& options)
    : m_out(std::move(out)), m_options(options), m_output(std::make_unique<Output>()) {
    // Card and Index sizes come from cardBytes (an index file is further capped by
    // kFileEntryCount); backup and stream files take the fixed kBackupMaxWriteEntries slots.
    switch (options.kind) {
        case MediumKind::Card:
            m_blockCount = BlockCountFor(options.cardBytes);
            if (m_blockCount == 0)
                throw WriterError("the card is too small for recordings: give at least 600M");
            break;
        case MediumKind::Backup:
        case MediumKind::Stream:
            m_blockCount = kBackupMaxWriteEntries;
            break;
        case MediumKind::Index:
            m_blockCount = std::min(kFileEntryCount, BlockCountFor(options.cardBytes));
            if (m_blockCount == 0)
                throw WriterError("the ring is too small for recordings: give at least 600M");
            break;
    }
    m_slots.resize(m_blockCount);
    // Only files are written: a device or folder under that name is never replaced.
    if (fs::exists(m_out) && !fs::is_regular_file(m_out))
        throw WriterError(m_out.string() + " exists and is not a regular file");
    if (fs::exists(m_out) && !options.replace)
        throw WriterError(m_out.string() + " exists (use --force to replace it)");
    if (m_out.has_parent_path() && !fs::is_directory(m_out.parent_path()))
        throw WriterError("no folder " + m_out.parent_path().string());

    // "card.img" is written as "card.img.partial"; the final name appears only at the rename in
    // Finish.
    m_output->temp = m_out;
    m_output->temp += ".partial";
    // Should the constructor throw after this, m_output is already a built member, so its
    // destructor still closes and removes the temporary file.
    m_output->fd = ::open(m_output->temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_output->fd < 0) {
        // The open failed, so this writer made no file there; clearing the path keeps the
        // destructor from removing a file it did not create.
        m_output->temp.clear();
        throw WriterError(SystemError("cannot create", m_out));
    }
    // A card image has the card's full size from the start; unwritten parts stay holes.
    if (options.kind == MediumKind::Card &&
        ::ftruncate(m_output->fd, static_cast<off_t>(options.cardBytes)) != 0)
        throw WriterError(SystemError("cannot size", m_out));
    // m_files lists every file made, the main file first; DataFile appends part files as they are
    // opened.
    m_files.push_back(m_out);
    if (options.kind == MediumKind::Index) {
        // The part folder sits next to the main file, or in the working folder when the path has
        // no parent.
        m_output->partFolder = (m_out.has_parent_path() ? m_out.parent_path() : fs::path(".")) / "dcim";
        std::error_code ec;
        m_output->createdPartFolder = fs::create_directories(m_output->partFolder, ec);
        if (ec) throw WriterError("cannot create " + m_output->partFolder.string() + ": " + ec.message());
        // Only the first part file is checked here; later parts are checked as DataFile opens
        // them.
        if (fs::exists(m_output->partFolder / "00000001.raw") && !options.replace)
            throw WriterError((m_output->partFolder / "00000001.raw").string() +
                              " exists (use --force to replace it)");
    }
}

CCardWriter::~CCardWriter() = default;

// Slot 3 starts at base + 3 × kBlockSize; only a card image uses kCardBlockBase.
std::uint64_t CCardWriter::DataPosition(int slot) const {
    const std::uint64_t base = m_options.kind == MediumKind::Card ? kCardBlockBase : kFileBlockBase;
    return base + static_cast<std::uint64_t>(slot) * kBlockSize;
}

// Returns the descriptor for a data-area position and sets at to the offset inside that file;
// outside index files this is the main file at the same position. Part files are opened lazily,
// one descriptor per part number, and cached.
int CCardWriter::DataFile(std::uint64_t position, std::uint64_t& at) {
    at = position;
    if (m_options.kind != MediumKind::Index) return m_output->fd;
    // Data of an index file lives in numbered 1 GiB part files.
    const PartFilePosition mapped = MapPartFile(position);
    const std::uint64_t part = mapped.number;
    at = mapped.offset;
    auto it = m_output->parts.find(part);
    if (it == m_output->parts.end()) {
        char name[16];
        // Eight zero-padded digits: part 1 is "00000001.raw", 12 characters plus the terminator in
        // the 16-byte buffer.
        std::snprintf(name, sizeof name, "%08llu.raw", static_cast<unsigned long long>(part));
        const fs::path path = m_output->partFolder / name;
        // Part files of another index file in the same folder are never overwritten unasked.
        if (fs::exists(path) && !m_options.replace)
            throw WriterError(path.string() + " exists (use --force to replace it)");
        const int pfd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (pfd < 0) throw WriterError(SystemError("cannot create", path));
        it = m_output->parts.emplace(part, pfd).first;
        // Kept so the Output destructor can remove the parts when Finish never completed.
        m_output->partPaths.push_back(path);
        m_files.push_back(path);
    }
    return it->second;
}

// Always goes through DataFile, so the position is read as a data-area position.
void CCardWriter::ReadBack(std::uint64_t position, std::uint8_t* data, std::size_t size) {
    std::uint64_t at = 0;
    const int fd = DataFile(position, at);
    std::size_t done = 0;
    while (done < size) {
        // Short reads continue and interrupted calls retry; end of file (0) is an error because
        // the bytes asked for were never written.
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw WriterError(SystemError("cannot read back", m_out));
        done += static_cast<std::size_t>(n);
    }
}

// With dataArea false the position is an absolute offset in the main file, as for tables and
// headers.
void CCardWriter::WriteAt(std::uint64_t position, const std::uint8_t* data, std::size_t size, bool dataArea) {
    int fd = m_output->fd;
    std::uint64_t at = position;
    if (dataArea) fd = DataFile(position, at);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw WriterError(SystemError("cannot write", m_out));
        done += static_cast<std::size_t>(n);
    }
}

// The first block always goes to slot 0.
int CCardWriter::NextSlot() const {
    if (m_lastSlot < 0) return 0;
    const int count = static_cast<int>(m_blockCount);
    const int from = m_lastSlot;
    if (m_options.kind != MediumKind::Card && m_options.kind != MediumKind::Index) {
        // Files are packed: block k in slot k.
        if (from + 1 >= count) throw WriterError("too many blocks for one file");
        return from + 1;
    }
    // The ring: the next slot whose block is not protected (a recorder never overwrites
    // protected recordings while ordinary ones are left).
    for (int step = 1; step <= count; ++step) {
        const int slot = (from + step) % count;
        // A slot whose entry was never closed counts as free.
        if (m_slots[static_cast<std::size_t>(slot)].table.protection == 0 ||
            !m_slots[static_cast<std::size_t>(slot)].tableValid)
            return slot;
    }
    return (from + 1) % count;
}

// Only live is reset; table keeps the overwritten block's old entry until CloseBlock, which is
// what the index shows meanwhile.
void CCardWriter::OpenBlock(const SimChunk& first, bool recordingStart) {
    const int slot = NextSlot();
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    s.used = true;
    s.live = EntryFields{};
    s.live.sequence = m_nextEntrySequence++;
    s.live.firstChunk = first.sequence;
    s.live.startSeconds = first.recorderSeconds;
    s.live.recordingStart = recordingStart;
    s.chunks = 0;
    s.liveWritten = true;
    m_current = slot;
    m_lastSlot = slot;
}

// Publishes the open block's entry to the table.
void CCardWriter::CloseBlock() {
    if (m_current < 0) return;
    Slot& s = m_slots[static_cast<std::size_t>(m_current)];
    s.table = s.live;
    s.tableValid = true;
}

// The flags make the next chunk open a new block and mark that chunk as the recording's first.
void CCardWriter::OnRecordingStart(const RecordingPlan&) {
    m_newRecording = true;
    ++m_recording;
    m_recordingFirst = true;
}

void CCardWriter::OnChunk(const SimChunk& chunk) {
    // A new block opens at a recording's start, when none is open, or when the current one holds
    // kChunksPerBlock chunks. At a recording's start OnRecordingEnd has already settled the
    // previous block, so it is not closed again.
    if (m_newRecording || m_current < 0 ||
        m_slots[static_cast<std::size_t>(m_current)].chunks >= static_cast<int>(kChunksPerBlock)) {
        if (!m_newRecording) CloseBlock();
        OpenBlock(chunk, m_newRecording);
        m_newRecording = false;
    }
    Slot& s = m_slots[static_cast<std::size_t>(m_current)];
    // The vector starts zeroed, so any bytes between the payload and the trailer stay zero.
    std::vector<std::uint8_t> bytes(kChunkSize);
    std::memcpy(bytes.data(), chunk.payload.data(), kChunkPayloadSize);
    const RawRecord trailer = EncodeTrailer(chunk, m_options.cardId);
    std::memcpy(bytes.data() + kTrailerOffset, trailer.data(), kRecordSize);
    if (m_options.corruptChunks.count(chunk.sequence)) {
        // A damaged chunk: scrambled payload bytes and a trailer that fails its checksum.
        for (std::size_t i = 64; i < 128; ++i) bytes[i] ^= 0xA5;
        bytes[kTrailerOffset + 40] ^= 0x5A;
    }
    WriteAt(DataPosition(m_current) + static_cast<std::uint64_t>(s.chunks) * kChunkSize, bytes.data(),
            bytes.size(), true);

    WrittenChunk written;
    written.sequence = chunk.sequence;
    written.channel = chunk.channel;
    written.recording = m_recording;
    written.slot = m_current;
    written.index = s.chunks;
    written.noVideo = chunk.noVideo;
    written.recordingStart = m_recordingFirst;
    // Chunks corrupted here are later skipped by DamageTrailers.
    written.corrupt = m_options.corruptChunks.count(chunk.sequence) != 0;
    m_recordingFirst = false;
    // m_slotChunks maps slot and chunk index to the chunk's position in m_written, grown as slots
    // are first used.
    if (m_slotChunks.size() <= static_cast<std::size_t>(m_current))
        m_slotChunks.resize(static_cast<std::size_t>(m_current) + 1);
    auto& inSlot = m_slotChunks[static_cast<std::size_t>(m_current)];
    // When the ring comes back to a slot, the chunk written earlier at this index is marked gone.
    if (inSlot.size() > static_cast<std::size_t>(s.chunks)) {
        m_written[inSlot[static_cast<std::size_t>(s.chunks)]].present = false;  // overwritten
        inSlot[static_cast<std::size_t>(s.chunks)] = m_written.size();
    } else {
        inSlot.push_back(m_written.size());
    }
    m_written.push_back(written);
    ++s.chunks;

    s.live.lastChunk = chunk.sequence;
    s.live.endSeconds = chunk.recorderSeconds;
    // Events past kEventSlotCount are dropped but can still set protection; only the first
    // protecting event decides it: G-sensor gives 1, any other type 2.
    if (chunk.eventType != 0) {
        if (s.live.events.size() < static_cast<std::size_t>(kEventSlotCount))
            s.live.events.push_back({chunk.sequence, chunk.recorderSeconds, chunk.eventType});
        if (chunk.protect && s.live.protection == 0)
            s.live.protection = chunk.eventType == kEventGSensor ? 1 : 2;
    }
}

void CCardWriter::OnRecordingEnd(const RecordingPlan& plan) {
    if (m_current < 0) return;
    Slot& s = m_slots[static_cast<std::size_t>(m_current)];
    // Without power loss the block closes. With OpenEntry the table shows the block's start but no
    // end, events or protection; otherwise the slot's older entry stays and liveWritten records
    // that the live one was lost.
    if (!plan.powerLoss) {
        CloseBlock();
    } else if (m_options.powerLoss == PowerLossKind::OpenEntry) {
        // The recorder had written the entry when it opened the block; it never closed it.
        s.table = s.live;
        s.table.lastChunk = 0;
        s.table.events.clear();
        s.table.protection = 0;
        s.tableValid = true;
    } else {
        s.liveWritten = false;
    }
    // No block is open now, so the next chunk opens one without closing anything.
    m_current = -1;
    m_newRecording = true;
}

// Ring media write every slot, empty ones as empty entries; packed files stop at the first unused
// slot. Table B gets the intact entries, table A the copies with any chosen damage; a backup or
// stream file has only table A, at offset 0.
void CCardWriter::WriteTables() {
    const bool card = m_options.kind == MediumKind::Card;
    const bool ring = card || m_options.kind == MediumKind::Index;
    const std::uint64_t tableA =
        card ? kCardTableAOffset : (m_options.kind == MediumKind::Index ? kIndexFileTableAOffset : 0);
    const std::uint64_t tableB = card ? kCardTableBOffset : kIndexFileTableBOffset;
    std::vector<std::uint8_t> a, b;
    for (std::uint32_t i = 0; i < m_blockCount; ++i) {
        const Slot& s = m_slots[i];
        if (!ring && !s.used) break;
        const RawRecord entry =
            s.tableValid ? EncodeEntry(s.table, m_options.cardId) : EncodeEmptyEntry(m_options.cardId);
        b.insert(b.end(), entry.bytes.begin(), entry.bytes.end());
        RawRecord damaged = entry;
        if (m_options.corruptEntrySlots.count(static_cast<int>(i)))
            damaged.bytes[entry_off::kFirstChunk + 1] ^= 0x40;  // the checksum no longer matches
        a.insert(a.end(), damaged.bytes.begin(), damaged.bytes.end());
    }
    if (!a.empty()) WriteAt(tableA, a.data(), a.size());
    if (ring && !b.empty()) WriteAt(tableB, b.data(), b.size());
}

// First and last are taken over all chunks, overwritten ones included. Candidates are sorted by
// sequence and one is taken from the middle of each of count equal parts: with 10 candidates and
// count 2, positions 10/4 = 2 and 30/4 = 7.
void CCardWriter::DamageTrailers() {
    if (m_options.damagedTrailers <= 0) return;
    // Each channel's first and last chunk with pictures in each recording stay whole, so every
    // damaged chunk has stream of its channel before and after it.
    std::map<std::pair<int, int>, std::pair<std::size_t, std::size_t>> ends;  // (recording, channel)
    for (std::size_t i = 0; i < m_written.size(); ++i) {
        const WrittenChunk& c = m_written[i];
        if (c.noVideo) continue;
        const auto [it, inserted] = ends.try_emplace({c.recording, c.channel}, i, i);
        if (!inserted) it->second.second = i;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < m_written.size(); ++i) {
        const WrittenChunk& c = m_written[i];
        if (!c.present || c.noVideo || c.recordingStart || c.corrupt) continue;
        const auto& [first, last] = ends.at({c.recording, c.channel});
        if (i != first && i != last) candidates.push_back(i);
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](std::size_t a, std::size_t b) { return m_written[a].sequence < m_written[b].sequence; });
    const std::size_t count =
        std::min(candidates.size(), static_cast<std::size_t>(m_options.damagedTrailers));
    for (std::size_t k = 0; k < count; ++k) {
        // The middle of each of count equal parts of the candidates.
        const WrittenChunk& c = m_written[candidates[(2 * k + 1) * candidates.size() / (2 * count)]];
        const std::uint64_t at =
            DataPosition(c.slot) + static_cast<std::uint64_t>(c.index) * kChunkSize + kTrailerOffset;
        // Except for bit errors, a default-built RawRecord replaces the trailer.
        RawRecord trailer;
        if (m_options.trailerDamage == TrailerDamage::BitErrors) {
            ReadBack(at, trailer.data(), kRecordSize);
            // One bit in each of three different byte columns, so the XOR of the four-byte
            // groups cannot stay the same: one in the bytes after the no-video flag, one in
            // the G-sensor samples, one in the position text.
            trailer.bytes[26] ^= 0x01;
            trailer.bytes[121] ^= 0x40;
            trailer.bytes[407] ^= 0x08;
        }
        WriteAt(at, trailer.data(), kRecordSize, true);
        m_damaged.push_back({c.sequence, c.channel, c.recording, m_options.trailerDamage});
    }
}

// The last block is closed before the tables are written so its entry appears in them. A throw
// leaves m_finished false; a second call after success does nothing.
void CCardWriter::Finish() {
    if (m_finished) return;
    if (m_current >= 0) CloseBlock();
    DamageTrailers();
    WriteTables();
    // A backup's header copy is that of the card the blocks came from.
    const std::uint32_t sourceBlocks =
        m_options.kind == MediumKind::Card ? m_blockCount : BlockCountFor(m_options.cardBytes);
    const RawRecord header = EncodeCardHeader(sourceBlocks ? sourceBlocks : kDefaultBlockCount,
                                              m_options.formatSeconds, m_options.cardId);
    switch (m_options.kind) {
        case MediumKind::Card: {
            WriteAt(kCardHeaderAOffset, header.data(), kRecordSize);
            WriteAt(kCardHeaderBOffset, header.data(), kRecordSize);
            const RawRecord config = EncodeConfigSector(m_options.cardId, m_options.frameRate);
            WriteAt(kConfigSectorOffset, config.data(), kRecordSize);
            break;
        }
        case MediumKind::Backup: {
            // The backup keeps a copy of the source card's header in the computer's byte order.
            CardHeader host;
            host.bytes = header.bytes;
            host.ToHost();
            WriteAt(kBackupHeaderCopyOffset, host.data(), kRecordSize);
            break;
        }
        case MediumKind::Stream:
            break;
        case MediumKind::Index:
            // Both tables have their full size even when the end is unused.
            if (::ftruncate(m_output->fd, static_cast<off_t>(kIndexFileTableBOffset +
                                                             std::uint64_t{kFileEntryCount} * 512)) != 0)
                throw WriterError(SystemError("cannot size", m_out));
            break;
    }
    // Every file is synced before the rename, so the final name never points at data still in
    // cache.
    if (::fsync(m_output->fd) != 0) throw WriterError(SystemError("cannot write", m_out));
    for (auto& [n, pfd] : m_output->parts)
        if (::fsync(pfd) != 0) throw WriterError(SystemError("cannot write", m_out));
    std::error_code ec;
    fs::rename(m_output->temp, m_out, ec);
    if (ec)
        throw WriterError("cannot rename " + m_output->temp.string() + " to " + m_out.string() + ": " +
                          ec.message());
    // The temporary path no longer exists and complete keeps the destructor from removing the part
    // files.
    m_output->temp.clear();
    m_output->complete = true;
    m_finished = true;
}

// One entry per used slot: the table's fields when the live block was written and the table is
// valid, otherwise the live block's. A block lost with the power thus shows its live fields with
// written false. chunks always counts the live block.
std::vector<WrittenEntry> CCardWriter::Entries() const {
    std::vector<WrittenEntry> out;
    for (std::uint32_t i = 0; i < m_blockCount; ++i) {
        const Slot& s = m_slots[i];
        if (!s.used) continue;
        WrittenEntry e;
        const EntryFields& f = s.liveWritten && s.tableValid ? s.table : s.live;
        e.slot = static_cast<int>(i);
        e.sequence = f.sequence;
        e.firstChunk = f.firstChunk;
        e.lastChunk = f.lastChunk;
        e.startSeconds = f.startSeconds;
        e.endSeconds = f.endSeconds;
        e.recordingStart = f.recordingStart;
        e.protection = f.protection;
        e.events = static_cast<int>(f.events.size());
        e.chunks = s.chunks;
        e.written = s.liveWritten;
        e.corrupt = m_options.corruptEntrySlots.count(static_cast<int>(i)) != 0;
        out.push_back(e);
    }
    return out;
}

}  // namespace vembra::sim
