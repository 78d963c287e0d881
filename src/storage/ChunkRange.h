#pragma once
// Walks the chunks of a medium whose recorder time lies in a range, in recording order, as
// the reader of a copy run does: entries that overlap the range, chunk by chunk, invalid
// chunks skipped (and charged to the channels they most likely belonged to), the open entry
// ending at its last chunk in sequence.

#include <cstdint>
#include <functional>

#include "storage/CardLayout.h"

namespace vembra {

class CMediumIndex;

struct ChunkVisit {
    const std::uint8_t* chunk = nullptr;    // the whole 16 KiB chunk (payload first)
    const ChunkTrailer* trailer = nullptr;  // its trailer in host order
    std::int64_t seconds = 0;               // the trailer's recorder time
    double fraction = 0;                    // share of the range's chunks visited so far
    // Channels whose chunks were skipped as damaged since the chunk visited before, while the
    // walk read on (bit c = channel c; see CChunkGapTracker).
    std::uint8_t lostChannels = 0;
};

// from / to: recorder seconds, 0 for open ends; to is inclusive. The visitor returns false
// to stop. Returns the number of chunks in the range that were visited.
std::uint64_t ForEachChunkInRange(CMediumIndex& index, std::int64_t from, std::int64_t to,
                                  const std::function<bool(const ChunkVisit&)>& visit);

}  // namespace vembra
