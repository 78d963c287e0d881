#pragma once
// The export state the engine keeps for the backup panel's AVI export (its flat operations
// open export, close export, set decoding export, set single-channel export and set channel
// export flags). The user-interface thread sets it; the reader thread and the decoders read
// it (atomics).

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace vembra {

class CRecordCtx;

class CAviExportState {
public:
    static constexpr int kChannels = 8;

    // A path ending in ".avi" makes the run an AVI export (the decoders then skip their
    // synchronisation) with the path without ".avi" as base; any other path clears that.
    // The export is open either way; length is the export's length in seconds.
    void Open(const std::string& path, std::int64_t length);
    // Ends the export: every channel's recording context finishes its file.
    void Close(std::array<CRecordCtx, kChannels>& contexts);
    // A write failed: the reader stops exporting.
    void MarkWriteFailed() { m_open = false; }

    void SetDecodingExport(bool on) { m_decoding = on; }
    void SetSingleChannelExport(bool on) { m_single = on; }
    // Sound is only kept for a channel whose video is exported.
    void SetChannelFlags(int channel, bool video, bool sound);

    bool IsRunning() const { return m_running.load(); }
    bool IsOpen() const { return m_open.load(); }
    bool IsDecodingExport() const { return m_decoding.load(); }
    bool IsSingleChannelExport() const { return m_single.load(); }
    bool ChannelVideo(int channel) const;
    bool ChannelSound(int channel) const;
    std::int64_t Length() const { return m_length.load(); }
    // Set by Open on the user-interface thread before the run starts; read during the run.
    const std::string& BasePath() const { return m_base; }

private:
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_decoding{false};
    std::atomic<bool> m_single{false};
    std::atomic<std::int64_t> m_length{0};
    std::atomic<std::uint8_t> m_video{0};
    std::atomic<std::uint8_t> m_sound{0};
    std::string m_base;
};

}  // namespace vembra
