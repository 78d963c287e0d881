#pragma once
// The 512-byte on-medium records the simulator writes, built on the card layout's record
// types in host form and converted to their stored (big-endian) form: card header, index
// entry, chunk trailer (data record) and the configuration sector with only its framing
// filled in (magic, settings-block constant, both checksums and the card id).

#include <cstdint>
#include <vector>

#include "sim/RecorderSim.h"
#include "storage/CardLayout.h"

namespace vembra::sim {

using vembra::RawRecord;

struct EntryEvent {
    std::uint32_t chunk = 0;
    std::int64_t seconds = 0;
    std::uint16_t type = 0;
};

struct EntryFields {
    std::uint32_t sequence = 0;
    std::vector<EntryEvent> events;  // at most kEventSlotCount
    std::uint32_t firstChunk = 0;
    std::int64_t startSeconds = 0;
    bool recordingStart = false;
    std::uint8_t protection = 0;
    std::uint32_t lastChunk = 0;
    std::int64_t endSeconds = 0;  // not written while lastChunk is 0
};

// All records come back in their stored form with the checksum in place.
RawRecord EncodeCardHeader(std::uint32_t blockCount, std::int64_t formatSeconds, std::uint32_t cardId);
// A slot as the format tool leaves it: the entry magic and no recording.
RawRecord EncodeEmptyEntry(std::uint32_t cardId);
RawRecord EncodeEntry(const EntryFields& entry, std::uint32_t cardId);
RawRecord EncodeTrailer(const SimChunk& chunk, std::uint32_t cardId);
RawRecord EncodeConfigSector(std::uint32_t cardId, int frameRate);

}  // namespace vembra::sim
