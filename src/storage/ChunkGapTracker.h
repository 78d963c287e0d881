#pragma once
// Which channels lost bytes while a walk over the chunks read them in order.
//
// Chunk sequences run over all channels, so when a chunk is skipped (unreadable, trailer
// damaged) nothing certain says whose stream it belonged to. A damaged trailer whose start
// still reads right (the record bytes, its own expected sequence and a channel 0-7) most
// likely lost a few bits further in; such a chunk is charged to that channel. Any other
// skipped chunk is charged to every channel, so that no picture is ever built from bytes
// that do not follow each other.

#include <cstdint>

namespace vembra {

class CChunkGapTracker {
public:
    // Every channel.
    static constexpr std::uint8_t kAllChannels = 0xFF;

    // A chunk the walk skipped at the place of `expectedSequence`. rawTrailer: its trailer in
    // card byte order, or null when the read failed.
    void NoteSkipped(const std::uint8_t* rawTrailer, std::uint32_t expectedSequence);
    // The walk did not simply read on (a seek, a search, a range start, another recording):
    // what was skipped before the next chunk processed is no loss within a stream.
    void NoteJump();
    // Called for every chunk processed: the channels that lost bytes since the chunk
    // processed before it (bit c = channel c), or 0 when nothing was lost or the walk
    // jumped meanwhile. Starts the next interval.
    std::uint8_t TakeLostChannels();
    // Whether the walk jumped since the last chunk processed (before TakeLostChannels).
    bool Jumped() const { return m_jumped; }

private:
    std::uint8_t m_lost = 0;
    bool m_jumped = true;  // nothing processed yet: the first chunk starts every stream
};

}  // namespace vembra
