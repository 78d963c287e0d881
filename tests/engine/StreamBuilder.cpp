/*
 * Appends recorder-style units to one growing byte vector and later cuts that vector into
 * fixed-size chunks. Each append method returns the offset at which its bytes begin. Unit and Raw
 * zero-pad to a multiple of 4, so the unit that follows starts 4-byte aligned. Chunks slices the
 * vector into kChunkPayloadSize payloads and stamps each trailer with magic, sequence, time,
 * channel and frame rate.
 */
#include "StreamBuilder.h"

#include <algorithm>
#include <cstring>

namespace vembra::test {

std::size_t StreamBuilder::Unit(std::uint8_t kind, const std::vector<std::uint8_t>& body) {
    const std::size_t at = m_bytes.size();
    // The start code's three zero bytes are followed by the kind byte, so a unit of kind 3 begins
    // 00 00 00 03.
    m_bytes.insert(m_bytes.end(), {0, 0, 0, kind});
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
    return at;
}

std::size_t StreamBuilder::Raw(const std::vector<std::uint8_t>& bytes) {
    const std::size_t at = m_bytes.size();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
    return at;
}

std::size_t StreamBuilder::Time(std::int64_t microseconds) {
    const std::size_t at = m_bytes.size();
    m_bytes.resize(at + kTimeRecordSize);
    EncodeTimeRecord(m_bytes.data() + at, microseconds);
    return at;
}

std::size_t StreamBuilder::Audio(std::size_t size, int seed) {
    std::vector<std::uint8_t> body(size);
    // Every byte lies between 1 and 250 and is never zero, so the sound cannot hold 00 00 00 and a
    // splitter never finds a start code inside it. For example, seed 2 at i 0 gives 1 + 62 % 250 =
    // 63.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(1 + (seed * 31 + i) % 250);
    return Unit(kUnitAudio, body);
}

std::size_t StreamBuilder::EngineData(const std::string& hex) {
    return Unit(kUnitEngineData, std::vector<std::uint8_t>(hex.begin(), hex.end()));
}

void StreamBuilder::PadTo(std::size_t offset) {
    // Only grows the stream; an offset already passed leaves it unchanged.
    if (m_bytes.size() < offset) m_bytes.resize(offset, 0);
}

std::vector<Chunk> StreamBuilder::Chunks(int channel, std::uint32_t firstSequence, std::int64_t startSeconds,
                                         int frameRate) const {
    std::vector<Chunk> chunks;
    for (std::size_t off = 0; off < m_bytes.size(); off += kChunkPayloadSize) {
        Chunk c;
        c.payload.assign(kChunkPayloadSize, 0);
        // The last chunk copies only what is left, and the rest of its payload keeps the zeros
        // from assign.
        const std::size_t n = std::min(kChunkPayloadSize, m_bytes.size() - off);
        std::memcpy(c.payload.data(), m_bytes.data() + off, n);
        std::memcpy(c.trailer.data(), kTrailerMagicBytes, 4);
        const auto k = static_cast<std::uint32_t>(chunks.size());
        c.trailer.SetU32(trailer_off::kSequence, firstSequence + k);
        // Four consecutive chunks share one second: with the default start, chunks 0 to 3 get
        // startSeconds and chunk 5 gets startSeconds + 1.
        SecondsToRecorderTime(startSeconds + k / 4, c.trailer.data() + trailer_off::kTime);
        c.trailer.SetU8(trailer_off::kChannel, static_cast<std::uint8_t>(channel));
        c.trailer.SetU8(kTrailerFrameRateOffset, static_cast<std::uint8_t>(frameRate));
        chunks.push_back(std::move(c));
    }
    return chunks;
}

}  // namespace vembra::test
