#include "platform/PulseSoundDevice.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace vembra {

namespace {
// Bytes the server holds ahead of the speaker: 200 ms.
constexpr std::uint32_t kServerBufferBytes = SoundDevice::kBytesPerSecond / 5;
}  // namespace

bool PulseSoundDevice::BackendOpen() {
    pa_sample_spec sample{};
    sample.format = PA_SAMPLE_S16LE;
    sample.rate = kSampleRate;
    sample.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = kServerBufferBytes;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    m_stream = pa_simple_new(nullptr, "Vembra2 Player", PA_STREAM_PLAYBACK, nullptr, "playback", &sample,
                             nullptr, &attr, &error);
    return m_stream != nullptr;
}

void PulseSoundDevice::BackendClose() {
    if (m_stream != nullptr) pa_simple_free(m_stream);
    m_stream = nullptr;
}

bool PulseSoundDevice::BackendWrite(const std::int16_t* samples, int count) {
    if (m_stream == nullptr) return false;
    int error = 0;
    if (m_flushPending.exchange(false)) pa_simple_flush(m_stream, &error);
    return pa_simple_write(m_stream, samples, static_cast<std::size_t>(count) * 2, &error) >= 0;
}

void PulseSoundDevice::BackendFlush() {
    // The simple API is not to be called from two threads at once: the playback thread
    // flushes before its next write.
    m_flushPending = true;
}

}  // namespace vembra

namespace vembra {

std::int64_t PulseSoundDevice::BackendLatencyUs() {
    if (m_stream == nullptr) return 0;
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
    return latency == static_cast<pa_usec_t>(-1) ? 0 : static_cast<std::int64_t>(latency);
}

}  // namespace vembra
