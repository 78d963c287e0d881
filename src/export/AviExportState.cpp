/*
 * Implements the export-state setters and channel queries. Video and sound flags are kChannels-bit
 * masks changed with atomic fetch_or and fetch_and, so one channel's update leaves the other
 * channels' bits intact.
 */
#include "export/AviExportState.h"

#include "export/CRecordCtx.h"
#include "export/ExportOptions.h"

namespace vembra {

void CAviExportState::Open(const std::string& path, std::int64_t length) {
    const bool avi = IsAviExportPath(path);
    m_base = avi ? path.substr(0, path.size() - 4) : std::string();
    m_running = avi;
    m_length = length;
    m_open = true;
}

// Open is cleared before the contexts finish their files, and running is cleared only after.
void CAviExportState::Close(std::array<CRecordCtx, kChannels>& contexts) {
    m_open = false;
    for (CRecordCtx& ctx : contexts) ctx.Reset();
    m_running = false;
}

void CAviExportState::SetChannelFlags(int channel, bool video, bool sound) {
    // Channels outside 0 to kChannels-1 are ignored.
    if (channel < 0 || channel >= kChannels) return;
    const auto bit = static_cast<std::uint8_t>(1u << channel);
    if (video) {
        m_video.fetch_or(bit);
    } else {
        m_video.fetch_and(static_cast<std::uint8_t>(~bit));
    }
    // The sound bit is cleared whenever video is off, whatever sound says.
    if (video && sound) {
        m_sound.fetch_or(bit);
    } else {
        m_sound.fetch_and(static_cast<std::uint8_t>(~bit));
    }
}

bool CAviExportState::ChannelVideo(int channel) const {
    return channel >= 0 && channel < kChannels && (m_video.load() >> channel & 1) != 0;
}

bool CAviExportState::ChannelSound(int channel) const {
    return channel >= 0 && channel < kChannels && (m_sound.load() >> channel & 1) != 0;
}

}  // namespace vembra
