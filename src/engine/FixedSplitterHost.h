#pragma once
// A splitter host whose answers are fixed flags set by its owner and whose notifications
// go nowhere: for splitting a stream outside the player (exports, snapshots, tools).
// An owner that needs a live answer derives and overrides just that one.

#include <cstdint>

#include "engine/SplitterHost.h"

namespace vembra {

class FixedSplitterHost : public ISplitterHost {
public:
    bool IsSourceRunning() const override { return running; }
    bool IsPlaying() const override { return playing; }
    double PresentedSpeed() const override { return speed; }
    bool IsAudioEnabled(int) const override { return audioEnabled; }
    bool IsBackupRunning() const override { return backupRunning; }
    bool IsDataExportRunning() const override { return dataExportRunning; }
    bool IsDecodingExportRunning() const override { return decodingExportRunning; }
    bool IsAviChannelSelected(int) const override { return aviChannelSelected; }
    void AddChannelBytes(int, int) override {}
    void AdoptPresentationTime() override {}
    void NoteAudioStream(std::uint32_t) override {}
    void RestartPlaybackClock(std::int64_t) override {}
    void NotifyDataUpdate() override {}

    bool running = true;
    bool playing = true;
    double speed = 1.0;
    bool audioEnabled = true;
    bool backupRunning = false;
    bool dataExportRunning = false;
    bool decodingExportRunning = false;
    bool aviChannelSelected = false;
};

}  // namespace vembra
