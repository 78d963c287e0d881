#pragma once
// An independent reader of simulated media for the tests: it knows the on-card offsets
// and record fields by itself (no simulator or storage code), so a fault in the writer
// cannot hide behind the same fault in the reader.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vembra::test {

std::uint32_t Be32(const std::uint8_t* p);
std::uint16_t Be16(const std::uint8_t* p);
// XOR of the first 127 words equals the last word.
bool XorOk(const std::uint8_t* record);

struct RawEntry {
    int slot = 0;
    std::uint32_t sequence = 0, first = 0, last = 0;
    std::uint8_t startFlag = 0, protection = 0, events = 0;
    std::vector<std::uint16_t> eventTypes;
    std::string start, end;  // recorder times as "YYYY-MM-DD hh:mm:ss"
};

struct RawTrailer {
    std::uint32_t sequence = 0;
    int channel = 0;
    std::uint8_t startFlag = 0, protect = 0, samples = 0, format = 0, fps = 0, noVideo = 0;
    std::uint16_t event = 0;
    std::string time;  // recorder time as "YYYY-MM-DD hh:mm:ss"
    std::string position;
    std::vector<std::array<std::int16_t, 3>> gsensor;  // x, y, z readings
};

struct StreamUnit {
    std::uint8_t kind = 0;            // N of the start code 00 00 00 N
    std::vector<std::uint8_t> bytes;  // start code included
};

class RawMedium {
public:
    // kind: "card", "sd", "ts" or "idx" (part files in dcim/ beside the index file).
    RawMedium(std::filesystem::path path, std::string kind);

    std::vector<std::uint8_t> Read(std::uint64_t offset, std::size_t size) const;
    std::uint32_t CardId() const { return m_cardId; }
    // Valid entries (magic, checksum, sequence, card id on cards) in sequence order.
    std::vector<RawEntry> Entries() const;
    std::uint64_t BlockPosition(int slot) const;
    // Reads chunk k of a block; false when its trailer is not valid for the card id.
    bool Chunk(int slot, int k, std::vector<std::uint8_t>& payload, RawTrailer& trailer) const;

private:
    std::filesystem::path m_path;
    std::string m_kind;
    std::uint32_t m_cardId = 0;
    std::uint32_t m_slots = 0;
};

// The per-channel streams of the given entries, payloads concatenated in chunk order; only
// valid chunks whose sequence is first + k count.
std::map<int, std::vector<std::uint8_t>> ChannelStreams(const RawMedium& medium,
                                                        const std::vector<RawEntry>& entries,
                                                        std::vector<RawTrailer>* trailers = nullptr);

// Units at 4-byte aligned 00 00 00 N (N < 5) starts; bytes before the first start are dropped.
std::vector<StreamUnit> SplitUnits(const std::vector<std::uint8_t>& stream);

}  // namespace vembra::test
