#pragma once
// The sound of one channel: takes audio frames from the channel's audio queue, decodes them
// to 16-bit PCM straight into the sound device's ring, one 384 ms block per notification,
// and anchors the engine's master clock to the sound it plays: the video channels then
// follow the speaker. The sound's own clock runs on from frame to frame by the samples
// written (RunningSoundClock), taking a frame's clock only at a real jump; drift correction
// moves the master clock by at most 66 ms per audio frame towards the sound actually played.
//
// Threads: Run is the audio thread. The splitter calls the IAudioClockSink operations on
// the reader thread, the video decoder of the channel calls SetPause, the synchronisation
// calls RequestAnchor and ShiftDriftStart on decoder threads: those fields are atomic.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/CABuffer2.h"
#include "pipeline/CMyThread.h"
#include "pipeline/EngineTypes.h"
#include "pipeline/PlaybackState.h"
#include "pipeline/Renderer.h"
#include "pipeline/RunningSoundClock.h"
#include "pipeline/SoundDevice.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vembra {

// Audio coding codes (the descriptor's type field of an audio frame).
enum AudioCode : std::uint32_t {
    kAudioSilence = 0,  // made by the audio thread: the block's last byte repeated
    kAudioG726 = 0x32,  // G.726 ADPCM at 32 kbit/s: 4 bits per sample
    kAudioPcm = 0x40,   // linear 16-bit PCM, 8 kHz mono
};

class CAudioCtx : public CMyThread, public IAudioClockSink, public IClockSound {
public:
    // Each audio frame moves the clock at most this far towards the sound (ms).
    static constexpr int kDriftStepMs = 66;
    // ... and by this fraction of the drift measured: the speaker's position is known to a
    // few milliseconds only (the device takes the ring a piece at a time, and its thread may
    // be late), and the running sound clock moves by its window corrections now and then.
    // A quarter keeps such scatter out of the pictures' clock and still follows a real
    // drift within a few frames.
    static constexpr int kDriftFraction = 4;
    // How far one audio frame moves the clock (ms, signed) for a measured drift (ms, the
    // pictures' clock ahead of the sound when positive).
    static int DriftStepMs(std::int64_t driftMs) {
        const std::int64_t size = driftMs < 0 ? -driftMs : driftMs;
        const std::int64_t step =
            std::min<std::int64_t>((size + kDriftFraction - 1) / kDriftFraction, kDriftStepMs);
        return static_cast<int>(driftMs < 0 ? -step : step);
    }
    // Sound this far behind the playback time is silenced (seconds) ...
    static constexpr int kLateSeconds = 2;
    // ... and this far ahead, likewise; between 1 and 5 s ahead it waits for its time.
    static constexpr int kEarlySeconds = 5;
    static constexpr int kWaitSeconds = 1;
    // Volume below this is muted.
    static constexpr int kMuteBelow = -2699;

    CAudioCtx(PlaybackState* state, ISoundDeviceFactory* devices);
    ~CAudioCtx() override;

    // Binds the channel and its queue and starts the thread when sound is enabled for the
    // channel and a device opens. Without a device the queue drops its oldest frames when
    // full and no thread starts. True in all these cases.
    bool StartChannel(IVideoWindow* window, int channel, CABuffer2* queue);
    bool Stop(int timeoutMs) override;
    unsigned Run() override;

    void SetVolume(int hundredthsDb);
    // The engine's volume rule: below -2699 is silence.
    static int EffectiveVolume(int hundredthsDb) {
        return hundredthsDb < kMuteBelow ? SoundDevice::kMinVolume : hundredthsDb;
    }
    void SetAudioClock(std::int64_t clock);
    // The seek: the ring is made anew at the next pass.
    void RequestReset() { m_resetRequest = true; }
    bool HasDevice() const { return m_device != nullptr && m_deviceOpen; }
    int Channel() const { return m_channel; }

    // IAudioClockSink (reader thread)
    void SyncToTimeRecord(std::int64_t streamTimeUs, int startDelayMs) override;
    void AddSoundLead(int milliseconds) override { m_soundLead.fetch_add(milliseconds); }
    // IClockSound
    void RequestAnchor() override { m_clockStartPending = true; }
    void ShiftDriftStart(std::int64_t ms) override { m_driftStartTick.fetch_add(ms); }
    void SetPause(bool paused) override { m_pause = paused; }

    // The stream clock of the sound at the play cursor (µs; 0 before any), and the wall
    // tick it was measured at.
    std::int64_t HeardClock() const;
    // The stream clock of the first sound in ring block `block` (µs; 0 = silence, or not
    // written since the ring was made).
    std::int64_t BlockClock(int block) const;
    int DriftMs() const { return m_drift.load() * m_driftDirection.load(); }
    // Milliseconds of sound queued ahead of the pictures (the overlay's sound lines).
    int SoundLeadMs() const { return m_soundLead.load(); }
    std::int64_t DecodedBytes() const { return m_decodedTotal.load(); }
    SoundDevice* Device() const { return m_device.get(); }

    // Decodes one descriptor part into out (o bytes); returns {input consumed, output made}.
    // Public for the tests.
    struct DecodeResult {
        int consumed;
        int produced;
    };
    DecodeResult Decode(std::uint8_t* out, int o, const std::uint8_t* in, int n, std::uint32_t code,
                        std::uint8_t lastByte);
    // G.726 at 32 kbit/s to PCM (appends to pcm); false when no decoder is available.
    bool DecodeG726(const std::uint8_t* in, int n, std::vector<std::uint8_t>& pcm);

private:
    void AnchorClock();
    // Milliseconds of sound in the ring between the speaker and the byte being written.
    int AheadOfSpeakerMs() const;
    void AudioClock(const FrameDesc& d);
    // The frame lies before the point a seek that goes on from the pictures shown starts
    // the sound at (and clears that point once a frame reaches it).
    bool BeforeSoundStart(const FrameDesc& d);
    void FillBlock(std::uint8_t* block, int bytes, int blockIndex);

    PlaybackState* const m_state;
    ISoundDeviceFactory* const m_devices;
    std::unique_ptr<SoundDevice> m_device;
    bool m_deviceOpen = false;
    CAutoResetEvent m_notify;
    CABuffer2* m_queue = nullptr;
    int m_channel = -1;
    int m_clockOwner = 0;

    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_clockStartPending{false};
    std::atomic<bool> m_resetRequest{false};
    // The reader took a time record afresh: the sound clock starts over at the next frame.
    std::atomic<bool> m_soundClockRestart{false};
    std::atomic<int> m_volume{0};
    std::atomic<int> m_soundLead{0};
    std::atomic<std::int64_t> m_audioClock{0};
    std::atomic<std::int64_t> m_driftStartTick{0};
    std::atomic<std::int64_t> m_driftReference{-1};
    std::atomic<int> m_drift{0};
    std::atomic<int> m_driftDirection{0};
    std::atomic<std::int64_t> m_decodedTotal{0};

    // --- audio thread
    FrameDesc m_cur;        // current descriptor (its unread part)
    int m_curConsumed = 0;  // bytes of it already played out (its clock is that of byte 0)
    bool m_haveCur = false;
    bool m_pauseCopy = false;
    std::uint8_t m_lastByte = 0;
    RunningSoundClock m_soundClock;  // clock of the sound being written
    std::uint32_t m_code = kAudioSilence;
    int m_fillPos = 0;                // ring offset being filled
    std::vector<std::uint8_t> m_pcm;  // decoded G.726 frame
    AVCodecContext* m_g726 = nullptr;
    AVFrame* m_g726Frame = nullptr;
    AVPacket* m_g726Packet = nullptr;
    // Stream clock of the first sound in each ring block (0 = silence), for HeardClock.
    std::array<std::atomic<std::int64_t>, SoundDevice::kBlockCount> m_blockClock{};
};

}  // namespace vembra
