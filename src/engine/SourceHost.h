#pragma once
// What the source context (CSourceBoxCtx) needs from the engine that owns it, and how it
// tells the desktop program what happened.
//
// The engine holds the values shared by the whole pipeline (playing flag, seek target,
// speed, current playback time, per-channel presentation times and counters); the reader
// thread reads them once per chunk. CSourceHostBase keeps them as atomics with defaults for
// every hook, so the command line and the tests use it as it is and the engine derives from
// it to reach its queues, pacers, decoders and windows.

#include <array>
#include <atomic>
#include <cstdint>

#include "pipeline/EngineTypes.h"
#include "storage/CardLayout.h"

namespace vembra {

class ISourceHost {
public:
    virtual ~ISourceHost() = default;

    // ---- Shared scalars, polled by the reader thread once per chunk
    virtual bool IsPlaying() const = 0;
    // Requested playback speed: 1.0 normal, negative backward.
    virtual double Speed() const = 0;
    // Speed the decoders present now.
    virtual double PresentedSpeed() const = 0;
    // A GOP that begins now is queued with its delta frames (from speed 2 on a channel may
    // decode key frames only).
    virtual bool WantsDeltaFrames(int /*channel*/) const { return PresentedSpeed() < 2.0; }
    // Seek target in recorder seconds; 0 = none.
    virtual std::int64_t SeekTarget() const = 0;
    // Clears the seek target unless a newer one was set meanwhile.
    virtual void ClearSeekTarget(std::int64_t target) = 0;
    virtual void SetCurrentTime(std::int64_t seconds) = 0;
    virtual void SetPresentationTime(int channel, std::int64_t seconds) = 0;
    virtual bool IsAudioEnabled(int channel) const = 0;
    virtual void AddChannelBytes(int channel, int bytes) = 0;

    // ---- Channels
    // Playback moved to another entry (or was paused): flush every audio queue and reset the
    // per-channel pacers. The source context itself clears the samples and the stream clock.
    virtual void ResetChannelPipelines() = 0;
    // Normal speed returned: channel 0's presentation time becomes the current playback time.
    virtual void AdoptPresentationTime() = 0;
    virtual void NoteAudioStream(std::uint32_t frameType) = 0;
    virtual void RestartPlaybackClock(std::int64_t streamTimeUs) = 0;

    // ---- Exports (AVI and data exports ride on a range run)
    virtual bool IsDataExportRunning() const = 0;
    virtual bool IsDecodingExportRunning() const = 0;
    virtual bool IsAviChannelSelected(int channel) const = 0;
    // AVI output is on for the coming run (then no raw output is opened).
    virtual bool IsAviOutputOn() const = 0;
    // A backup run passes every trailer that carries position text to the position export.
    virtual void ExportPosition(const ChunkTrailer& record) = 0;
    // The backup run ends: wait until the decoders wrote out their frames, mark the export
    // finished, end the data exports and close the position export file.
    virtual void FinishExports() = 0;
};

// The shared scalars as atomics and every hook a no-op: enough for headless reading.
class CSourceHostBase : public ISourceHost {
public:
    bool IsPlaying() const override { return playing.load(); }
    double Speed() const override { return speed.load(); }
    double PresentedSpeed() const override { return presentedSpeed.load(); }
    std::int64_t SeekTarget() const override { return seekTarget.load(); }
    void ClearSeekTarget(std::int64_t target) override { seekTarget.compare_exchange_strong(target, 0); }
    void SetCurrentTime(std::int64_t seconds) override { currentTime.store(seconds); }
    void SetPresentationTime(int channel, std::int64_t seconds) override {
        if (channel >= 0 && channel < kChannelCount) presentationTime[channel].store(seconds);
    }
    bool IsAudioEnabled(int channel) const override {
        return channel >= 0 && channel < kChannelCount && audioEnabled[channel].load();
    }
    void AddChannelBytes(int channel, int bytes) override {
        if (channel >= 0 && channel < kChannelCount) channelBytes[channel].fetch_add(bytes);
    }

    void ResetChannelPipelines() override {}
    void AdoptPresentationTime() override {}
    void NoteAudioStream(std::uint32_t) override {}
    void RestartPlaybackClock(std::int64_t) override {}

    bool IsDataExportRunning() const override { return false; }
    bool IsDecodingExportRunning() const override { return false; }
    bool IsAviChannelSelected(int) const override { return false; }
    bool IsAviOutputOn() const override { return false; }
    void ExportPosition(const ChunkTrailer&) override {}
    void FinishExports() override {}

    // Written by the controlling thread, read by the reader thread.
    std::atomic<bool> playing{false};
    std::atomic<double> speed{1.0};
    std::atomic<double> presentedSpeed{1.0};
    std::atomic<std::int64_t> seekTarget{0};
    std::atomic<std::int64_t> currentTime{0};
    std::array<std::atomic<std::int64_t>, kChannelCount> presentationTime{};
    std::array<std::atomic<bool>, kChannelCount> audioEnabled{};
    std::array<std::atomic<int>, kChannelCount> channelBytes{};
};

}  // namespace vembra
