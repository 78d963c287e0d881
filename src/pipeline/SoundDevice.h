#pragma once
// The sound output: a looping ring of 124 blocks of 6144 bytes (384 ms each) of 8 kHz mono
// 16-bit PCM. The audio thread locks a block at its write offset, fills it and unlocks it;
// once playing, the device consumes the ring at the play cursor in real time, looping, in
// pieces of 24 ms, and signals the notification event each time the play cursor passes
// the middle of a block. Volume is in hundredths of a decibel (0 loudest, -10000 silent).
//
// The generic part here owns the ring and a playback thread; a back end only takes
// samples away at the rate of its clock (BackendWrite blocks until the device has room,
// or, for the null device, until the samples are due in real time).
//
// Lock/Unlock and the stream controls belong to one audio thread; the playback thread
// reads the ring under the device's lock, so it never sees a half-written block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/CAutoResetEvent.h"

namespace vembra {

class SoundDevice {
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kBytesPerSecond = 16000;
    static constexpr int kBlockBytes = 6144;  // 3072 samples, 384 ms
    static constexpr int kBlockCount = 124;
    static constexpr int kRingBytes = kBlockBytes * kBlockCount;  // 761856 bytes, about 47.6 s
    static constexpr int kMinVolume = -10000;

    SoundDevice() = default;
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Opens the output device; true when it is (or already was) open.
    bool OpenDevice();
    // Makes the ring (silent, cursors at 0, stopped); notifications go to notify. A second
    // call makes a fresh ring.
    bool CreateStream(CAutoResetEvent* notify);
    bool HasStream() const;
    // The ring area of bytes at offset: one piece, or two when it wraps. False when there
    // is no stream or the stream was lost.
    bool Lock(int offset, int bytes, std::uint8_t** part1, int* size1, std::uint8_t** part2, int* size2);
    void Unlock();
    // The stream was lost (device gone); Restore makes it usable again.
    bool IsLost() const { return m_lost.load(); }
    bool Restore();
    // Starts looping playback at the play cursor.
    bool Play();
    // Stops playback (the cursors stay).
    void StopPlayback();
    bool IsPlaying() const { return m_playing.load(); }
    void SetPosition(int offset);
    // play: the next byte the device takes; write: the first byte safe to write.
    void GetCursors(int* play, int* write) const;
    // The ring offset being heard now: the play cursor moves a piece at a time and the
    // device may hold sound of its own, so this places the speaker between the cursor's
    // steps and behind what the device still holds. Without playback, the play cursor.
    int HeardOffset() const;
    void SetVolume(int hundredthsDb);
    int Volume() const { return m_volume.load(); }
    // Bytes consumed since the stream was made (wall-clock measure of the device).
    std::int64_t PlayedBytes() const { return m_played.load(); }
    virtual std::string Name() const = 0;

protected:
    virtual bool BackendOpen() = 0;
    virtual void BackendClose() = 0;
    // Plays count samples; returns when the device has taken them. False: the device was
    // lost.
    virtual bool BackendWrite(const std::int16_t* samples, int count) = 0;
    // Playback stops: drop what the device still holds.
    virtual void BackendFlush() {}
    // Microseconds until a sample written now is heard (what the device holds), measured
    // on the playback thread right after a write.
    virtual std::int64_t BackendLatencyUs() { return 0; }
    // Closes the device and ends the playback thread; back ends call it in their destructor.
    void Shutdown();

private:
    void PlaybackLoop();

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_volume{0};
    std::atomic<std::int64_t> m_played{0};
    std::thread m_thread;
    // When the play cursor last moved (steady clock, µs) and the device's latency then.
    std::atomic<std::int64_t> m_cursorMovedUs{0};
    std::atomic<std::int64_t> m_latencyUs{0};

    // Recursive: the audio thread may read the cursors while it holds a block locked.
    mutable std::recursive_mutex m_mutex;
    // --- guarded by m_mutex (held from Lock to Unlock)
    std::vector<std::uint8_t> m_ring;
    int m_playCursor = 0;
    CAutoResetEvent* m_notify = nullptr;
};

// Makes the sound device of the channel, or null when sound is unavailable.
class ISoundDeviceFactory {
public:
    virtual ~ISoundDeviceFactory() = default;
    virtual std::unique_ptr<SoundDevice> CreateDevice() = 0;
};

}  // namespace vembra
