#pragma once
// The playback state shared by the reader, the eight video decoders and the audio threads
// of one engine: speed, pause, seek target, playback time, the master clock anchor that
// keeps all channels on one clock, the one-second statistics, and the per-channel
// settings the decoders read. The engine (CIbpCtrl) owns one; the pipeline threads read it
// without locks, so every field is atomic (plain loads and stores, each field on its own).
//
// The clock: the sound anchors it (CAudioCtx::AnchorClock sets base clock and base tick);
// from then on the expected stream clock is base clock + (now - base tick) x speed. After
// every shown picture the channel's decoder calls Synchronise, which makes the channel's
// pacer wait longer when its picture is ahead of the expected clock and shorter when it
// lags. Until the sound anchors it, the first channel that shows a picture is the master
// and the others follow its pictures.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/SourceHost.h"
#include "pipeline/CFpsCtrl.h"

namespace vembra {

// What the clock needs of a channel's sound.
class IClockSound {
public:
    virtual ~IClockSound() = default;
    // The next sound with a clock re-anchors the master clock.
    virtual void RequestAnchor() = 0;
    // The clock moved by ms: the drift measurement's start tick moves with it.
    virtual void ShiftDriftStart(std::int64_t ms) = 0;
    // The channel's video is paused (sound plays silence) or plays again.
    virtual void SetPause(bool paused) = 0;
};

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
    // The clock is moved by this much once it has run that far from its anchor (keeps the
    // millisecond arithmetic small).
    static constexpr std::int64_t kClockMoveMs = 600000;
    // A channel this far from the expected clock re-anchors it through the sound.
    static constexpr std::int64_t kReanchorMs = 100000;
    // Pictures shown before the synchronisation starts correcting.
    static constexpr int kStartCountdown = 7;
    // Master channel values besides a channel number.
    static constexpr int kNoMaster = -1;
    static constexpr int kClockDriven = -2;

    PlaybackState();

    // Once per second (called by every decoder on every loop pass): rates of the last second,
    // playback time moved by one second.
    void OneSecondTick();
    // After a shown picture: pace channel ch, whose picture has clock c (µs), against the
    // master clock; rate is the stream frame rate, negated for backward play.
    void Synchronise(int ch, std::int64_t c, int rate);
    // The sound anchors the master clock: clock c plays at now + leadMs.
    void AnchorMaster(std::int64_t c, int leadMs);
    // A new playback: pacers' anchors and the master channel forgotten.
    void ResetClock();
    // Backward reading met a new stretch of stream time: the next picture shown anchors the
    // master clock at its own clock. (The reader finds the time well before the picture
    // is shown: a GOP or two are queued and each GOP is shown a GOP late. Anchoring at the
    // reader's moment would start the clock early, and every channel would rush to catch
    // up with it.)
    void AnchorAtNextPicture() { pictureAnchorPending = true; }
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

    // --- the master clock
    std::atomic<std::int64_t> baseClock{0};  // µs, 0 = not anchored
    std::atomic<std::int64_t> baseTick{0};   // ms
    std::atomic<std::int64_t> expectedClock{0};
    std::atomic<int> masterChannel{kNoMaster};
    std::atomic<int> masterRate{0};
    std::atomic<int> startCountdown{0};
    std::atomic<bool> pictureAnchorPending{false};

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
    // The reader's vehicle data store presents a shown trailer: the record at slot with its
    // G-sensor samples from sampleIndex on, copied to out (512 bytes). Set before the
    // threads start; when empty the samples below are used.
    std::function<void(const std::uint8_t* slot, int sampleIndex, std::uint8_t* out)> presentTrailer;
    // G-sensor samples collected by the reader (x, y, z); a shown trailer takes its samples
    // from here. Guarded by gsensorLock.
    std::mutex gsensorLock;
    std::vector<std::int16_t> gsensorX, gsensorY, gsensorZ;
    // The last chunk trailer shown, for the user interface. Guarded by recordLock.
    std::mutex recordLock;
    std::array<std::uint8_t, 512> vehicleData{};

    void Post(std::uint32_t message, std::int64_t value) {
        if (INotifySink* n = notify.load()) n->Post(message, value);
    }
};

}  // namespace vembra
