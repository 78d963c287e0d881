/*
 * Tracks the expected chunk sequence across a range walk and, for each chunk, resyncs or resets
 * the bound splitters before handing the chunk to its channel's splitter.
 */
#include "engine/RangeSplitterFeed.h"

#include <cstring>

#include "engine/StreamUnit.h"

namespace vembra {

bool CRangeSplitterFeed::Feed(const ChunkVisit& v, bool deliver) {
    const ChunkTrailer& t = *v.trailer;
    if (t.Sequence() != m_expected) {
        // Onward means a sequence was already expected and this one is higher, such as 12 when 10
        // was expected. Otherwise, or when no lost channels were noted, every bound splitter
        // resets.
        const bool onward = m_expected != 0 && t.Sequence() > m_expected;
        for (int c = 0; c < kChannels; ++c) {
            if (!Bound(c)) continue;
            if (onward && v.lostChannels != 0) {
                if ((v.lostChannels >> c & 1) != 0) m_splitters[static_cast<std::size_t>(c)].Resync(1.0);
            } else {
                m_splitters[static_cast<std::size_t>(c)].Reset(1.0);
            }
        }
    }
    m_expected = t.Sequence() + 1;
    const int c = t.Channel();
    if (!Bound(c) || !deliver) return true;
    CChannelSplitter& splitter = m_splitters[static_cast<std::size_t>(c)];
    if (t.U8(kTrailerNoVideoOffset) != 0) return splitter.CameraLost(1.0);
    std::memcpy(m_record.data(), t.data(), kRecordSize);
    return splitter.Deliver(v.chunk, t, m_record.data(), 0, 1.0);
}

}  // namespace vembra
