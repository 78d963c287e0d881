/*
 * Collects, between two processed chunks, a bit set of the channels that lost skipped chunks.
 * TakeLostChannels reports that set, or reports 0 when a jump was noted in between, and then
 * resets both the set and the jump flag.
 */
#include "storage/ChunkGapTracker.h"

#include <algorithm>

#include "storage/CardLayout.h"

namespace vembra {

namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

void CChunkGapTracker::NoteSkipped(const std::uint8_t* rawTrailer, std::uint32_t expectedSequence) {
    // A skipped chunk is charged to a single channel only when its trailer is present, has the
    // magic, carries the expected sequence and names channel 0-7. Channel 3, for example, sets bit
    // 0x08. Any other skipped chunk marks all eight channels.
    if (rawTrailer != nullptr && std::equal(kTrailerMagicBytes, kTrailerMagicBytes + 4, rawTrailer) &&
        BigEndian32(rawTrailer + trailer_off::kSequence) == expectedSequence &&
        rawTrailer[trailer_off::kChannel] < 8) {
        m_lost |= static_cast<std::uint8_t>(1u << rawTrailer[trailer_off::kChannel]);
    } else {
        m_lost = kAllChannels;
    }
}

void CChunkGapTracker::NoteJump() {
    m_jumped = true;
}

std::uint8_t CChunkGapTracker::TakeLostChannels() {
    const std::uint8_t lost = m_jumped ? 0 : m_lost;
    m_lost = 0;
    m_jumped = false;
    return lost;
}

}  // namespace vembra
