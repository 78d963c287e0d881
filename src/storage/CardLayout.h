#pragma once
// The recorder card's raw layout, byte by byte: where the header copies, the two index
// tables, the configuration sector and the data blocks lie, the 512-byte records with
// their field offsets, the 6-byte recorder time, the XOR checksum and the byte-order
// conversion of each record.
//
// Every on-card record is 512 bytes and big-endian. A record is read into one of the
// structs below in its card form, validated there, and then converted in place to host
// order (ToHost); writers convert back (ToCard) before computing the checksum. The field
// accessors read and write the record as it currently stands in memory (native order), so
// call them on the host form. Nothing here allocates or throws.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vembra {

// ---- Sizes -------------------------------------------------------------------------------
inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kRecordSize = 512;           // every header, entry, trailer
inline constexpr std::uint64_t kChunkSize = 0x4000;       // 16 KiB
inline constexpr std::size_t kChunkPayloadSize = 0x3E00;  // 15872 bytes of stream units
inline constexpr std::size_t kTrailerOffset = 0x3E00;     // the trailer closes the chunk
inline constexpr std::uint64_t kBlockSize = 0x1000000;    // 16 MiB
inline constexpr std::uint32_t kChunksPerBlock = 1024;
// A block scan never reads more than two blocks' worth of chunks, and a chunk index within
// one entry never exceeds this (an open entry may run on into the following block).
inline constexpr std::uint32_t kMaxChunkReads = 2048;
inline constexpr std::uint32_t kMaxChunkIndex = kMaxChunkReads - 1;
inline constexpr int kEventSlotCount = 16;
inline constexpr std::size_t kEventSlotSize = 12;

// ---- Card map (offsets from the start of the physical disk) -------------------------------
inline constexpr std::uint64_t kCardHeaderAOffset = 0x06000000;   // 96 MiB
inline constexpr std::uint64_t kCardHeaderBOffset = 0x07000000;   // 112 MiB
inline constexpr std::uint64_t kCardTableAOffset = 0x08000000;    // 128 MiB
inline constexpr std::uint64_t kCardTableBOffset = 0x0A000000;    // 160 MiB
inline constexpr std::uint64_t kConfigSectorOffset = 0x0C000000;  // 192 MiB
inline constexpr std::uint64_t kCardBlockBase = 0x18000000;       // 384 MiB, block n at + n * 16 MiB
// A table holds one entry per block; the u16 block count caps both.
inline constexpr std::uint32_t kMaxCardBlocks = 0xFFFF;
// Fallback block count when the disk size is unknown or too small for a data area.
inline constexpr std::uint16_t kDefaultBlockCount = 127;
// Blocks at the end of the disk that the format leaves out of the data area.
inline constexpr std::uint64_t kReservedTailBlocks = 8;

// ---- File media (backup ".sd", stream ".ts", index ".idx") --------------------------------
inline constexpr std::uint32_t kFileEntryCount = 8192;       // the first 4 MiB of the file
inline constexpr std::uint64_t kFileBlockBase = 0x02000000;  // data slot k at + k * 16 MiB
inline constexpr std::uint64_t kBackupHeaderCopyOffset = 0x1FFFC00;
inline constexpr std::uint32_t kBackupMaxWriteEntries = 4096;
inline constexpr std::uint64_t kIndexFileTableAOffset = 0x02000000;
inline constexpr std::uint64_t kIndexFileTableBOffset = 0x0A000000;
inline constexpr std::uint64_t kPartFileSize = 0x40000000;  // 1 GiB = 64 blocks

// ---- Magic numbers (as read in host order after conversion) -------------------------------
inline constexpr std::uint32_t kCardHeaderMagic = 0xBABABABA;
inline constexpr std::uint32_t kCardFormatConstant = 0x10000000;
inline constexpr std::uint32_t kEntryMagic = 0xFEFEFEFE;
inline constexpr std::uint32_t kConfigMagic = 0xABABABAB;
inline constexpr std::uint32_t kConfigInnerConstant = 0xABCDAA55;  // stored little-endian
// The trailer starts with the bytes 00 00 01 A5; read as a little-endian u32 that is this.
inline constexpr std::uint8_t kTrailerMagicBytes[4] = {0x00, 0x00, 0x01, 0xA5};
inline constexpr std::uint32_t kTrailerMagicLe = 0xA5010000;
// Card id of the header used when copy A cannot be read.
inline constexpr std::uint32_t kFallbackCardId = 10000;
// The older card format probe: 00 41 46 53 at this (unaligned) byte offset.
inline constexpr std::uint64_t kOlderFormatProbeOffset = 0x7D82001;
inline constexpr std::uint32_t kOlderFormatMagicLe = 0x53464100;

// ---- Field offsets -------------------------------------------------------------------------
namespace header_off {
inline constexpr std::size_t kMagic = 0;        // u32
inline constexpr std::size_t kFormat = 4;       // u32 0x10000000
inline constexpr std::size_t kOne1 = 8;         // u16 1
inline constexpr std::size_t kOne2 = 10;        // u16 1
inline constexpr std::size_t kBlockCount = 12;  // u16
inline constexpr std::size_t kFormatTime = 14;  // 6-byte recorder time
inline constexpr std::size_t kCardId = 504;     // u32
inline constexpr std::size_t kChecksum = 508;   // u32
}  // namespace header_off

namespace entry_off {
inline constexpr std::size_t kMagic = 0;       // u32
inline constexpr std::size_t kSequence = 4;    // u32, 0 = slot unused
inline constexpr std::size_t kEvents = 8;      // 16 x {u32 chunk, 6-byte time, u16 type}
inline constexpr std::size_t kEventChunk = 0;  // within a slot
inline constexpr std::size_t kEventTime = 4;
inline constexpr std::size_t kEventType = 10;
inline constexpr std::size_t kFirstChunk = 200;  // u32
inline constexpr std::size_t kStartTime = 204;   // 6 bytes
inline constexpr std::size_t kStartFlag = 210;   // byte: a recording starts in this block
inline constexpr std::size_t kRebuilt = 211;     // byte: rebuilt from chunk trailers
inline constexpr std::size_t kClass = 212;       // byte: protection class
inline constexpr std::size_t kEventCount = 213;  // byte 0..16
inline constexpr std::size_t kLastChunk = 216;   // u32, 0 while being written
inline constexpr std::size_t kEndTime = 220;     // 6 bytes
inline constexpr std::size_t kByte226 = 226;
inline constexpr std::size_t kZoneFlag = 227;  // byte: hour offset flag
inline constexpr std::size_t kWords = 228;     // 5 x u16 (1, 1, 0, 0, 0)
inline constexpr std::size_t kWord5 = 236;     // the fifth; 504 hides the span from the list
inline constexpr std::size_t kU32_240 = 240;
inline constexpr std::size_t kCardId = 504;
inline constexpr std::size_t kChecksum = 508;
}  // namespace entry_off

namespace trailer_off {
inline constexpr std::size_t kMagic = 0;         // bytes 00 00 01 A5
inline constexpr std::size_t kSequence = 4;      // u32 chunk sequence, never 0
inline constexpr std::size_t kTime = 8;          // 6-byte recorder time
inline constexpr std::size_t kChannel = 14;      // byte 0..7
inline constexpr std::size_t kStartFlag = 15;    // byte
inline constexpr std::size_t kProtectFlag = 16;  // byte
inline constexpr std::size_t kEventType = 22;    // u16, 0 = none
inline constexpr std::size_t kGsensor = 44;      // 50 x 3 u16, through 343
inline constexpr std::size_t kGsensorCount = 50;
inline constexpr std::size_t kPositionText = 344;  // 160 bytes
inline constexpr std::size_t kPositionTextSize = 160;
inline constexpr std::size_t kCardId = 504;
inline constexpr std::size_t kChecksum = 508;
}  // namespace trailer_off

namespace config_off {
inline constexpr std::size_t kMagic = 0;       // u32 big-endian 0xABABABAB
inline constexpr std::size_t kInnerConst = 4;  // u32 little-endian 0xABCDAA55
inline constexpr std::size_t kFrameRate = 12;  // u32 big-endian: pictures per second recorded
inline constexpr std::size_t kInnerXor = 104;  // u32 XOR of the 25 groups at 4..103
inline constexpr std::size_t kCardId = 504;    // u32 big-endian
inline constexpr std::size_t kChecksum = 508;
}  // namespace config_off

// Protection classes (entry byte +212).
inline constexpr std::uint8_t kClassOrdinary = 0;
inline constexpr std::uint8_t kClassGsensor = 1;
inline constexpr std::uint8_t kClassOtherEvent = 2;
inline constexpr std::uint8_t kClassInvalid = 4;  // only ever set in memory

// ---- Byte order ----------------------------------------------------------------------------
inline std::uint16_t LoadU16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline std::uint16_t ReadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t ReadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
inline void WriteBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void WriteBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Swaps a field between big-endian (card) and host order in place; a no-op on big-endian
// hosts. The same call converts in either direction.
inline void SwapField16(std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) StoreU16(p, __builtin_bswap16(LoadU16(p)));
}
inline void SwapField32(std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) StoreU32(p, __builtin_bswap32(LoadU32(p)));
}

// ---- XOR checksum --------------------------------------------------------------------------
// The exclusive-or of the first 127 four-byte groups (bytes 0..507) of a record, as the four
// bytes belong at offset 508. Byte-wise, so the result is the same in either byte order.
std::uint32_t XorChecksum(const std::uint8_t* record);
// Whether bytes 508..511 hold XorChecksum of the rest.
bool ChecksumMatches(const std::uint8_t* record);
// Writes XorChecksum into bytes 508..511.
void StoreChecksum(std::uint8_t* record);

// ---- Recorder time -------------------------------------------------------------------------
// 6 bytes: (year - 1900) + 100, month 1-12, day 1-31, hour, minute, second; the recorder's
// wall-clock time, turned into seconds since 1970 as if it were UTC.
inline constexpr std::size_t kRecorderTimeSize = 6;
using RecorderTime = std::array<std::uint8_t, kRecorderTimeSize>;

// Seconds since 1970 (UTC arithmetic), or nothing when the fields do not convert: a year
// before 1970 (byte 0 below 170), a month outside 1-12, a day outside 1-31, an hour above
// 23, a minute or second above 59. Such times must not be used for ordering.
std::optional<std::int64_t> RecorderTimeToSeconds(const std::uint8_t* time6);
// The 6 bytes for a time in 1970..2055 (byte 0 is at most 255); false (and zeros) outside that range.
bool SecondsToRecorderTime(std::int64_t seconds, std::uint8_t* time6);

// ---- Records -------------------------------------------------------------------------------
struct alignas(8) RawRecord {
    std::array<std::uint8_t, kRecordSize> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    std::uint8_t U8(std::size_t off) const { return bytes[off]; }
    void SetU8(std::size_t off, std::uint8_t v) { bytes[off] = v; }
    std::uint16_t U16(std::size_t off) const { return LoadU16(bytes.data() + off); }
    void SetU16(std::size_t off, std::uint16_t v) { StoreU16(bytes.data() + off, v); }
    std::uint32_t U32(std::size_t off) const { return LoadU32(bytes.data() + off); }
    void SetU32(std::size_t off, std::uint32_t v) { StoreU32(bytes.data() + off, v); }
    const std::uint8_t* Time(std::size_t off) const { return bytes.data() + off; }
    std::optional<std::int64_t> Seconds(std::size_t off) const { return RecorderTimeToSeconds(Time(off)); }
    void CopyTime(std::size_t off, const std::uint8_t* time6) {
        std::memcpy(bytes.data() + off, time6, kRecorderTimeSize);
    }
    bool ChecksumOk() const { return ChecksumMatches(bytes.data()); }
    void UpdateChecksum() { StoreChecksum(bytes.data()); }
};
static_assert(sizeof(RawRecord) == kRecordSize);

// Card header (both copies). Accessors on the host form.
struct CardHeader : RawRecord {
    std::uint32_t Magic() const { return U32(header_off::kMagic); }
    std::uint16_t BlockCount() const { return U16(header_off::kBlockCount); }
    const std::uint8_t* FormatTime() const { return Time(header_off::kFormatTime); }
    std::uint32_t CardId() const { return U32(header_off::kCardId); }
    void ToHost();  // converts offsets 4, 8, 10, 12 (and the magic) and 504
    void ToCard() { ToHost(); }
};
static_assert(sizeof(CardHeader) == kRecordSize);

struct EventSlot {
    std::uint32_t chunk = 0;
    RecorderTime time{};
    std::uint16_t type = 0;
};

// Index entry: one per data block. Accessors on the host form.
struct IndexEntry : RawRecord {
    std::uint32_t Magic() const { return U32(entry_off::kMagic); }
    std::uint32_t Sequence() const { return U32(entry_off::kSequence); }
    std::uint32_t FirstChunk() const { return U32(entry_off::kFirstChunk); }
    std::uint32_t LastChunk() const { return U32(entry_off::kLastChunk); }
    const std::uint8_t* StartTime() const { return Time(entry_off::kStartTime); }
    const std::uint8_t* EndTime() const { return Time(entry_off::kEndTime); }
    std::uint8_t StartFlag() const { return U8(entry_off::kStartFlag); }
    std::uint8_t Rebuilt() const { return U8(entry_off::kRebuilt); }
    std::uint8_t Class() const { return U8(entry_off::kClass); }
    // The stored count, capped at the 16 slots that exist.
    int EventCount() const;
    std::uint8_t ZoneFlag() const { return U8(entry_off::kZoneFlag); }
    std::uint16_t Word(int i) const { return U16(entry_off::kWords + 2 * static_cast<std::size_t>(i)); }
    std::uint32_t CardId() const { return U32(entry_off::kCardId); }
    EventSlot Event(int k) const;
    void SetEvent(int k, const EventSlot& slot);
    // The entry's event type: that of its first used event slot, 0 when none is used.
    std::uint16_t EventType() const { return EventCount() > 0 ? Event(0).type : 0; }

    void SetSequence(std::uint32_t v) { SetU32(entry_off::kSequence, v); }
    void SetFirstChunk(std::uint32_t v) { SetU32(entry_off::kFirstChunk, v); }
    void SetLastChunk(std::uint32_t v) { SetU32(entry_off::kLastChunk, v); }
    void SetStartTime(const std::uint8_t* t) { CopyTime(entry_off::kStartTime, t); }
    void SetEndTime(const std::uint8_t* t) { CopyTime(entry_off::kEndTime, t); }
    void SetClass(std::uint8_t v) { SetU8(entry_off::kClass, v); }

    // Converts exactly offsets 4, the u32 and u16 of each event slot, 200, 216, the five u16
    // at 228..236, 240 and 504 (and the magic, which reads the same either way).
    void ToHost();
    void ToCard() { ToHost(); }
};
static_assert(sizeof(IndexEntry) == kRecordSize);

// Chunk trailer (the vehicle data record closing every chunk). Accessors on the host form.
struct ChunkTrailer : RawRecord {
    bool MagicOk() const { return std::memcmp(data(), kTrailerMagicBytes, 4) == 0; }
    std::uint32_t Sequence() const { return U32(trailer_off::kSequence); }
    const std::uint8_t* RecTime() const { return Time(trailer_off::kTime); }
    std::uint8_t Channel() const { return U8(trailer_off::kChannel); }
    std::uint8_t StartFlag() const { return U8(trailer_off::kStartFlag); }
    std::uint8_t ProtectFlag() const { return U8(trailer_off::kProtectFlag); }
    std::uint16_t EventType() const { return U16(trailer_off::kEventType); }
    std::uint16_t Gsensor(std::size_t sample, std::size_t axis) const {
        return U16(trailer_off::kGsensor + (sample * 3 + axis) * 2);
    }
    std::uint32_t CardId() const { return U32(trailer_off::kCardId); }
    // Converts offsets 4, 22, the 50 x 3 u16 at 44..343 and 504.
    void ToHost();
    void ToCard() { ToHost(); }
};
static_assert(sizeof(ChunkTrailer) == kRecordSize);

// ---- Validation (on the card form, before conversion) --------------------------------------
// Chunk trailer: bytes 00 00 01 A5, big-endian card id equal to cardId, checksum, sequence != 0.
bool TrailerValid(const std::uint8_t* cardForm, std::uint32_t cardId);
// Index entry on a card: magic, card id equal to the header's, checksum, sequence != 0.
bool CardEntryValid(const std::uint8_t* cardForm, std::uint32_t cardId);
// Index entry in a file medium (".sd", ".ts", ".idx"): magic, sequence != 0, checksum.
bool FileEntryValid(const std::uint8_t* cardForm);
// Card header copy: magic and checksum.
bool CardHeaderValid(const std::uint8_t* cardForm);

// ---- Positions -----------------------------------------------------------------------------
inline constexpr std::uint64_t BlockPosition(std::uint64_t blockBase, std::uint32_t slot) {
    return blockBase + std::uint64_t{slot} * kBlockSize;
}
inline constexpr std::uint64_t ChunkOffset(std::uint32_t chunkIndex) {
    return chunkIndex * kChunkSize;
}

// Where a data position of an index file lies: part file number (1-based) and offset in it.
struct PartFilePosition {
    std::uint32_t number = 0;
    std::uint64_t offset = 0;
};
// p >= 0x2000000: q = p - 0x2000000; number 1 + 4 * (q div 2^32) + ((q mod 2^32) div 2^30),
// offset q mod 2^30.
PartFilePosition MapPartFile(std::uint64_t position);

}  // namespace vembra
