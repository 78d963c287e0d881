#pragma once
// Sound through the PulseAudio (or PipeWire) server with its simple blocking API. The
// server's buffer is kept short so that the ring's play cursor stays close to what is
// heard.

#include <atomic>
#include <memory>

#include "pipeline/SoundDevice.h"

struct pa_simple;

namespace vembra {

class PulseSoundDevice : public SoundDevice {
public:
    ~PulseSoundDevice() override { Shutdown(); }
    std::string Name() const override { return "pulse"; }

protected:
    bool BackendOpen() override;
    void BackendClose() override;
    bool BackendWrite(const std::int16_t* samples, int count) override;
    void BackendFlush() override;
    std::int64_t BackendLatencyUs() override;

private:
    pa_simple* m_stream = nullptr;  // playback thread only, once open
    std::atomic<bool> m_flushPending{false};
};

class PulseSoundDeviceFactory : public ISoundDeviceFactory {
public:
    std::unique_ptr<SoundDevice> CreateDevice() override { return std::make_unique<PulseSoundDevice>(); }
};

}  // namespace vembra
