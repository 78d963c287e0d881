#pragma once
// A sound device without sound: consumes the ring in real time, so the audio thread,
// the clock anchoring and the drift correction behave as with a sound card. For headless
// machines and tests.

#include <chrono>
#include <memory>

#include "pipeline/SoundDevice.h"

namespace vembra {

class NullSoundDevice : public SoundDevice {
public:
    ~NullSoundDevice() override { Shutdown(); }
    std::string Name() const override { return "null"; }

protected:
    bool BackendOpen() override { return true; }
    void BackendClose() override {}
    bool BackendWrite(const std::int16_t* samples, int count) override;
    void BackendFlush() override { m_started = false; }

private:
    // --- playback thread only (BackendFlush comes from the stopping thread while the
    // playback thread is between pieces; the flag is atomic for that)
    std::atomic<bool> m_started{false};
    std::chrono::steady_clock::time_point m_due;
};

class NullSoundDeviceFactory : public ISoundDeviceFactory {
public:
    std::unique_ptr<SoundDevice> CreateDevice() override { return std::make_unique<NullSoundDevice>(); }
};

}  // namespace vembra
