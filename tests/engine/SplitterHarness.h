/*
 * Test rig that runs one channel's splitter against real video and audio queues, with fakes
 * standing in for the host and the audio clock sink. FakeHost answers the splitter's queries from
 * fields the test sets, and counts or stores each callback so the test can check it. FakeAudioSink
 * records every clock sync and adds up the sound lead. SplitterHarness builds both queues, then
 * binds the splitter to channel 0 with the queues, host, clock and sink. Tests feed it chunks
 * through Deliver and read the results back with PopAllVideo.
 */
#pragma once
// One channel's splitter wired to real queues and a host whose state the test sets.

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "StreamBuilder.h"
#include "engine/CChannelSplitter.h"

namespace vembra::test {

class FakeHost : public ISplitterHost {
public:
    bool IsSourceRunning() const override { return running.load(); }
    bool IsPlaying() const override { return playing.load(); }
    double PresentedSpeed() const override { return presented.load(); }
    // A negative wantsDeltas defers to the base-class answer; 0 means false, and any other value
    // means true.
    bool WantsDeltaFrames(int channel) const override {
        const int w = wantsDeltas.load();
        return w < 0 ? ISplitterHost::WantsDeltaFrames(channel) : w != 0;
    }
    bool IsAudioEnabled(int) const override { return audioEnabled; }
    bool IsBackupRunning() const override { return backup; }
    bool IsDataExportRunning() const override { return dataExport; }
    bool IsDecodingExportRunning() const override { return decodingExport; }
    bool IsAviChannelSelected(int) const override { return aviSelected; }
    // Bytes are summed per delivery regardless of the channel argument.
    void AddChannelBytes(int, int n) override { bytes += n; }
    void AdoptPresentationTime() override { ++adopted; }
    void NoteAudioStream(std::uint32_t type) override { audioType = type; }
    void RestartPlaybackClock(std::int64_t t) override { restarts.push_back(t); }
    void NotifyDataUpdate() override { ++dataUpdates; }

    std::atomic<bool> running{true};
    std::atomic<bool> playing{true};
    std::atomic<double> presented{1.0};
    std::atomic<int> wantsDeltas{-1};  // -1: by the speed presented
    bool audioEnabled = true;
    bool backup = false;
    bool dataExport = false;
    bool decodingExport = false;
    bool aviSelected = false;
    std::atomic<int> bytes{0};
    int adopted = 0;
    std::uint32_t audioType = 0;
    std::vector<std::int64_t> restarts;
    int dataUpdates = 0;
};

class FakeAudioSink : public IAudioClockSink {
public:
    void SyncToTimeRecord(std::int64_t t, int delayMs) override {
        syncs.push_back(t);
        lastDelay = delayMs;
    }
    void AddSoundLead(int ms) override { lead += ms; }
    std::vector<std::int64_t> syncs;
    int lastDelay = 0;
    int lead = 0;
};

struct SplitterHarness {
    explicit SplitterHarness(bool blocking = false, std::size_t ring = 16u << 20,
                             std::size_t maxFrame = 1u << 20) {
        // ok is false if either queue fails to initialise, yet splitter.Init still runs, so tests
        // should assert ok first.
        ok = video.Init(ring, maxFrame, blocking) && audio.Init(2u << 20, 16u << 10, blocking);
        splitter.Init(0, &video, &audio, &host, &clock, &sink);
    }
    // Delivers chunk k; its trailer frame points at records[k % size].
    bool Deliver(const Chunk& c, double speed, int sampleIndex = 0) {
        // Record slots rotate without clearing: with 64 records, the 65th delivery reuses
        // records[0].
        std::uint8_t* slot = records[next++ % records.size()].data();
        return splitter.Deliver(c.payload.data(), c.trailer, slot, sampleIndex, speed);
    }
    // Pops until the queue is empty, so frames taken here are gone from the queue.
    std::vector<FrameDesc> PopAllVideo() {
        std::vector<FrameDesc> out;
        FrameDesc d;
        while (video.Pop(d)) out.push_back(d);
        return out;
    }

    bool ok = false;
    CVBuffer2 video;
    CABuffer2 audio;
    FakeHost host;
    SharedStreamClock clock;
    FakeAudioSink sink;
    CChannelSplitter splitter;
    std::array<RawRecord, 64> records{};
    std::size_t next = 0;
};

}  // namespace vembra::test
