#pragma once
// What the channel splitter needs from the rest of the player. The source context and
// the engine implement ISplitterHost; each channel's audio context implements
// IAudioClockSink and its AVI recording context IAviUnitSink (both in EngineTypes.h).
// Calls come from the reader thread only.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pipeline/EngineTypes.h"
#include "pipeline/FrameDesc.h"

namespace vembra {

class ISplitterHost {
public:
    virtual ~ISplitterHost() = default;

    // The reader thread is still wanted.
    virtual bool IsSourceRunning() const = 0;
    // The engine's playing flag.
    virtual bool IsPlaying() const = 0;
    // The speed the decoders present now.
    virtual double PresentedSpeed() const = 0;
    // A GOP that begins now is queued with its delta frames (from speed 2 on a channel may
    // decode key frames only).
    virtual bool WantsDeltaFrames(int /*channel*/) const { return PresentedSpeed() < 2.0; }
    // Sound is enabled for the channel.
    virtual bool IsAudioEnabled(int channel) const = 0;

    // Backup modes: a backup run feeds files instead of the screen.
    virtual bool IsBackupRunning() const = 0;
    // A subtitle, CSV or track export is running.
    virtual bool IsDataExportRunning() const = 0;
    // The decoding AVI export is running: units still go to the decoders.
    virtual bool IsDecodingExportRunning() const = 0;
    // The channel is selected for AVI output.
    virtual bool IsAviChannelSelected(int channel) const = 0;

    // Adds to the channel's byte counter (the bit-rate display samples and resets it).
    virtual void AddChannelBytes(int channel, int bytes) = 0;
    // Normal speed returned: channel 0's presentation time, if it has one, becomes the
    // engine's current playback time.
    virtual void AdoptPresentationTime() = 0;
    // The stream carries audio frames of this type (read by the AVI export).
    virtual void NoteAudioStream(std::uint32_t frameType) = 0;
    // Backward play met a clock jump: the playback clock restarts at this stream time.
    virtual void RestartPlaybackClock(std::int64_t streamTimeUs) = 0;
    // During a data export an audio unit announces new data (notification 0x5F4).
    virtual void NotifyDataUpdate() = 0;
};

// The stream clock shared by the eight splitters of one source. Reader thread only,
// except the two flags a seek sets from the user-interface thread.
struct SharedStreamClock {
    std::int64_t latestTime = 0;    // latest decoded time record, microseconds
    std::int64_t previousTime = 0;  // the one before it
    bool timeSeen = false;
    int audioFramesBeforeTime = 0;
    std::int64_t lastAudioTime = 0;  // stream time last handed to the audio path
    bool clockRestarted = false;     // backward play restarted the playback clock
    std::atomic<bool> audioResyncPending{false};
    // Set once the first key frame of the source has been queued; a seek clears it.
    std::atomic<bool> firstKeyQueued{false};

    void StoreTime(std::int64_t t) {
        previousTime = latestTime;
        latestTime = t;
        timeSeen = true;
    }
    // A new entry: forget the stream time and the clock-restart mark.
    void Forget() {
        latestTime = previousTime = 0;
        timeSeen = false;
        clockRestarted = false;
    }
};

}  // namespace vembra
