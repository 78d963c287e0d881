#pragma once
// Hands the chunks of a range walk (ChunkRange.h) to the channels' splitters the way the
// player's reader does: a chunk that does not continue the sequences (another recording,
// the range's start) starts every stream afresh; chunks lost while reading on (damaged
// trailers) cost only their streams' partial units and pictures up to the next key frame;
// a chunk that announces no video ends its channel's stream with a camera-loss marker.

#include <array>
#include <cstdint>

#include "engine/CChannelSplitter.h"
#include "storage/CardLayout.h"
#include "storage/ChunkRange.h"

namespace vembra {

class CRangeSplitterFeed {
public:
    static constexpr int kChannels = 8;
    using Splitters = std::array<CChannelSplitter, kChannels>;

    // bound: bit c set when splitters[c] has been initialised.
    CRangeSplitterFeed(Splitters& splitters, std::uint8_t bound) : m_splitters(splitters), m_bound(bound) {}

    // One chunk of the walk. deliver: its channel still wants its payload (the sequence
    // bookkeeping happens either way). False when the channel's splitter gave up.
    bool Feed(const ChunkVisit& v, bool deliver = true);

private:
    bool Bound(int c) const { return c >= 0 && c < kChannels && (m_bound >> c & 1) != 0; }

    Splitters& m_splitters;
    const std::uint8_t m_bound;
    RawRecord m_record{};  // what the chunk's type-99 frame points at
    std::uint32_t m_expected = 0;
};

}  // namespace vembra
