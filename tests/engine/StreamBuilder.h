#pragma once
// Builds a channel's chunk stream the way a recorder lays it out: units at 4-byte aligned
// offsets, cut into 15872-byte payloads, each with its trailer (host order).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/StreamUnit.h"
#include "storage/CardLayout.h"

namespace vembra::test {

struct Chunk {
    std::vector<std::uint8_t> payload;  // kChunkPayloadSize bytes
    ChunkTrailer trailer;
};

class StreamBuilder {
public:
    // Appends a unit: start code 00 00 00 kind, then body, zero-padded to a multiple of 4.
    // Returns the unit's offset in the stream.
    std::size_t Unit(std::uint8_t kind, const std::vector<std::uint8_t>& body);
    // Appends bytes as they are (an H.264 access unit that already has its start code).
    std::size_t Raw(const std::vector<std::uint8_t>& bytes);
    std::size_t Time(std::int64_t microseconds);
    // Audio frame of `size` bytes of sound that contains no start code.
    std::size_t Audio(std::size_t size, int seed);
    // Engine-data record in hexadecimal text.
    std::size_t EngineData(const std::string& hex);
    // Zero bytes up to the given stream offset (fillers).
    void PadTo(std::size_t offset);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

    // Cuts the stream into chunks (the last one filled with zeros); chunk k gets sequence
    // firstSequence + k, recorder time startSeconds + k / 4, this channel and frame rate.
    std::vector<Chunk> Chunks(int channel, std::uint32_t firstSequence = 1,
                              std::int64_t startSeconds = 1700000000, int frameRate = 25) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace vembra::test
