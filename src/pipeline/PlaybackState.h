#pragma once
// The playback state shared by the reader, the eight video decoders and the audio threads
// of one engine: speed, pause, seek target, playback time, the master clock that keeps all
// channels on one clock (its own object with its own lock, MasterClock.h), the one-second
// statistics, and the per-channel settings the decoders read. The engine (CIbpCtrl) owns
// one. Every other field is a value of its own that the threads read and write without a
// lock (atomics; no two of them need to change together).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "pipeline/CFpsCtrl.h"
#include "pipeline/EngineTypes.h"
#include "pipeline/MasterClock.h"

namespace vembra {

// The speed ladder of the speed buttons; index 6 is normal speed.
inline constexpr int kSpeedLadderSize = 13;
inline constexpr int kNormalSpeedIndex = 6;
inline constexpr double kSpeedLadder[kSpeedLadderSize] = {0.03125, 0.04166666, 0.0625, 0.125, 0.25, 0.5, 1,
                                                          2,       4,          8,      16,    24,   32};
// Single steps: one picture forward or backward, then pause.
inline constexpr double kStepForward = 1.1;
inline constexpr double kStepBackward = -1.1;
inline bool IsStepSpeed(double s) {
    return s == kStepForward || s == kStepBackward;
}
// The ladder value of index i, i clamped to the ladder.
double LadderSpeed(int index);
int ClampLadderIndex(int index);

struct PlaybackState {
    PlaybackState();
    PlaybackState(const PlaybackState&) = delete;
    PlaybackState& operator=(const PlaybackState&) = delete;

    // Once per second (called by every decoder on every loop pass): rates of the last second,
    // playback time moved by one second.
    void OneSecondTick();
    // After a shown picture: paces channel ch, whose picture has clock c (µs), against the
    // master clock at the speed being presented; rate is the stream frame rate, negated for
    // backward play.
    void Synchronise(int ch, std::int64_t c, int rate) {
        clock.Synchronise(ch, c, rate, presentedSpeed.load());
    }
    // Sets the speed on every pacer and as the speed being presented.
    void SetPresentedSpeed(double speed);
    // The pending seek target if any, else the channel's presentation time.
    int TimeOfChannel(int ch) const;

    // --- playback controls (written by the user-interface thread, read by the workers)
    std::atomic<double> speed{1.0};
    std::atomic<double> presentedSpeed{1.0};
    std::atomic<int> paused{0};
    std::atomic<int> playing{0};
    std::atomic<int> exportRunning{0};
    std::atomic<int> decodingExport{0};
    std::atomic<int> currentTime{0};  // seconds, as shown to the user
    std::atomic<int> seekTarget{0};   // seconds, 0 = none
    // Seeks requested through the engine so far (counted once the target is set): a decoder
    // that was waiting while the reader carried one out still starts afresh.
    std::atomic<std::uint32_t> seekCount{0};
    std::atomic<int> queueEmpty{0};
    std::atomic<int> readerHold{0};
    // Single steps requested so far (each one: a step speed with the pause lifted). Every
    // decoder counts the steps it has taken and shows one picture for each step it still
    // owes, even after a faster channel has paused playback again; so a step moves every
    // channel by one picture. At a step speed a decoder that owes nothing stays paused.
    std::atomic<std::uint32_t> stepRequests{0};
    // Stepping backwards: the clock (µs) every channel's step picture must be earlier than
    // (0 = none).
    std::atomic<std::int64_t> stepBackLimit{0};
    // A seek that goes on from the pictures shown (leaving pause, turning the direction):
    // per channel the stream clock (µs) of the picture it showed, which it then passes over,
    // so that its next picture is the one next to it (forwards: the pictures up to it are
    // decoded but not shown; backwards: those from it on). 0 = a plain seek.
    std::array<std::atomic<std::int64_t>, kChannelCount> continueFrom{};
    // After such a seek forwards the sound before this stream clock (µs) is not played, so
    // the sound goes on where the pictures do (0 = none).
    std::atomic<std::int64_t> soundFrom{0};

    // --- statistics
    std::atomic<std::uint64_t> tickTime{0};
    std::array<std::atomic<int>, kChannelCount> decodedFrames{};
    std::array<std::atomic<int>, kChannelCount> byteCounter{};
    std::array<std::atomic<int>, kChannelCount> decodeRate{};
    std::array<std::atomic<int>, kChannelCount> dataRate{};
    // Largest |offset to the expected clock| (ms) measured after the start countdown.
    std::array<std::atomic<int>, kChannelCount> maxOffset{};

    // --- per-channel state and settings
    std::array<std::atomic<int>, kChannelCount> presentationTime{};
    // 1 from a camera-loss marker until the channel shows a picture again: its window hides.
    std::array<std::atomic<int>, kChannelCount> cameraLost{};
    std::array<std::atomic<int>, kChannelCount> gopLength{};
    // From speed 2 on: 1 while the channel's decoder takes every picture, 0 while it takes key
    // frames only (FastPlayGovernor); the reader queues delta frames accordingly.
    std::array<std::atomic<int>, kChannelCount> fastPlayEveryPicture{};
    // Times a channel fell back to key frames since its decoder started.
    std::array<std::atomic<int>, kChannelCount> fastPlayFallBacks{};
    std::array<std::atomic<int>, kChannelCount> channelEnabled{};
    std::array<std::atomic<int>, kChannelCount> hwDecode{};
    std::array<std::atomic<int>, kChannelCount> audioEnabled{};
    std::array<std::array<std::atomic<int>, 4>, kChannelCount> crop{};  // left, top, right, bottom
    std::atomic<int> keepRatio{0};

    // Pacers and sound of the channels; set before the threads start, stable while they run.
    std::array<CFpsCtrl*, kChannelCount> pacers{};
    std::array<IClockSound*, kChannelCount> sound{};
    // Notification receiver; set before the threads start.
    std::atomic<INotifySink*> notify{nullptr};
    // The master clock (after the pacers, sounds and offsets it refers to).
    CMasterClock clock{pacers, sound, maxOffset};
    // The reader's vehicle data store presents a shown trailer: the record at slot with its
    // G-sensor samples from sampleIndex on, copied to out (512 bytes). Set before the
    // threads start.
    std::function<void(const std::uint8_t* slot, int sampleIndex, std::uint8_t* out)> presentTrailer;

    void Post(std::uint32_t message, std::int64_t value) {
        if (INotifySink* n = notify.load()) n->Post(message, value);
    }
};

}  // namespace vembra
