#pragma once
// The 512-byte on-medium records the simulator writes, built byte by byte in their stored
// (big-endian) form: card header, index entry, chunk trailer (data record) and the
// configuration sector with only its framing filled in.

#include <array>
#include <cstdint>
#include <vector>

#include "sim/RecorderSim.h"

namespace vembra::sim {

using Record512 = std::array<std::uint8_t, 512>;

inline constexpr std::uint64_t kCardHeaderA = 0x06000000;
inline constexpr std::uint64_t kCardHeaderB = 0x07000000;
inline constexpr std::uint64_t kCardTableA = 0x08000000;
inline constexpr std::uint64_t kCardTableB = 0x0A000000;
inline constexpr std::uint64_t kCardConfigSector = 0x0C000000;
inline constexpr std::uint64_t kCardBlockBase = 0x18000000;
inline constexpr std::uint64_t kFileBlockBase = 0x02000000;       // backup, stream and index files
inline constexpr std::uint64_t kIndexFileTableA = 0x02000000;
inline constexpr std::uint64_t kIndexFileTableB = 0x0A000000;
inline constexpr std::uint64_t kBackupHeaderCopy = 0x01FFFC00;
inline constexpr std::uint64_t kBlockBytes = 0x01000000;
inline constexpr std::uint64_t kChunkBytes = 0x4000;
inline constexpr int kChunksPerBlock = 1024;
inline constexpr int kEventSlots = 16;
inline constexpr std::uint64_t kPartFileBytes = 1ull << 30;

void PutBE16(std::uint8_t* p, std::uint16_t v);
void PutBE32(std::uint8_t* p, std::uint32_t v);
std::uint32_t GetBE32(const std::uint8_t* p);
// Recorder time: (year - 1900) + 100, month, day, hour, minute, second.
void PutRecorderTime(std::uint8_t* p, std::int64_t seconds);
// XOR of the first 127 words, stored in the last four bytes.
void SealRecord(Record512& record);

struct EntryEvent {
    std::uint32_t chunk = 0;
    std::int64_t seconds = 0;
    std::uint16_t type = 0;
};

struct EntryFields {
    std::uint32_t sequence = 0;
    std::vector<EntryEvent> events;   // at most kEventSlots
    std::uint32_t firstChunk = 0;
    std::int64_t startSeconds = 0;
    bool recordingStart = false;
    std::uint8_t protection = 0;
    std::uint32_t lastChunk = 0;
    std::int64_t endSeconds = 0;      // not written while lastChunk is 0
};

Record512 EncodeCardHeader(std::uint32_t blockCount, std::int64_t formatSeconds, std::uint32_t cardId);
// A slot as the format tool leaves it: the entry magic and no recording.
Record512 EncodeEmptyEntry(std::uint32_t cardId);
Record512 EncodeEntry(const EntryFields& entry, std::uint32_t cardId);
Record512 EncodeTrailer(const SimChunk& chunk, std::uint32_t cardId);
Record512 EncodeConfigSector(std::uint32_t cardId);

}  // namespace vembra::sim
