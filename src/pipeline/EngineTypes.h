#pragma once
// The few types every layer of the playback engine shares: the channel count, the engine's
// notifications and their receiver, and the two sinks the splitter feeds besides the video
// queue (a channel's sound clock and its AVI recording). They live at the bottom of the
// engine, below the pipeline, so that the pipeline and the export writers need nothing
// from the engine that drives them.

#include <cstddef>
#include <cstdint>

#include "pipeline/FrameDesc.h"

namespace vembra {

// ---- Engine notifications (first parameter: the engine) -----------------------------------
inline constexpr std::uint32_t kMsgPictureSize = 0x49A;  // value: channel
inline constexpr std::uint32_t kMsgEndOfStream = 0x49B;  // value: channel, or kBackupFinished
inline constexpr std::uint32_t kMsgDataUpdate = 0x5F4;   // value: 0; the current data record changed
inline constexpr std::int64_t kBackupFinished = -1;

// Receives the engine's notifications. Called on worker threads: the desktop program posts
// them to its window; the command line prints or ignores them. Must not block.
class INotifySink {
public:
    virtual ~INotifySink() = default;
    virtual void Post(std::uint32_t message, std::int64_t value) = 0;
};

inline constexpr int kChannelCount = 8;

class IAudioClockSink {
public:
    virtual ~IAudioClockSink() = default;
    // The sound of this channel starts (again) at this stream time; startDelayMs is the
    // sound that arrived before any time record.
    virtual void SyncToTimeRecord(std::int64_t streamTimeUs, int startDelayMs) = 0;
    // Channel 0 only: milliseconds of sound queued (the reader's sound lead).
    virtual void AddSoundLead(int milliseconds) = 0;
};

class IAviUnitSink {
public:
    virtual ~IAviUnitSink() = default;
    // Low half of each time record's clock (the export keeps its first and latest).
    virtual void NoteStreamTime(std::uint32_t clockLow) = 0;
    // A video or record unit copied without decoding.
    virtual void WriteVideoUnit(const FrameDesc& unit) = 0;
    // An audio frame (the bytes after the start code).
    virtual void WriteAudio(const std::uint8_t* bytes, std::size_t size, const FrameDesc& stamp) = 0;
};

}  // namespace vembra
