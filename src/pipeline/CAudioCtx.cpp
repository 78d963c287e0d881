#include "pipeline/CAudioCtx.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vembra {

namespace {
// The device needs a moment after start before the first block is written.
constexpr int kStartSleepMs = 200;
// Retry step after a failed lock.
constexpr int kRetrySleepMs = 10;
// Longest wait for a block notification; the next block is written anyway.
constexpr auto kNotifyTimeout = std::chrono::milliseconds(1000);
constexpr int kBytesPerMs = SoundDevice::kBytesPerSecond / 1000;

// Microseconds of sound in this many bytes.
std::int64_t UsOfBytes(std::int64_t bytes) {
    return bytes * 1000000 / SoundDevice::kBytesPerSecond;
}
}  // namespace

CAudioCtx::CAudioCtx(PlaybackState* state, ISoundDeviceFactory* devices)
    : m_state(state), m_devices(devices) {}

CAudioCtx::~CAudioCtx() {
    CAudioCtx::Stop(-1);
    m_device.reset();
    avcodec_free_context(&m_g726);
    av_frame_free(&m_g726Frame);
    av_packet_free(&m_g726Packet);
}

bool CAudioCtx::StartChannel(IVideoWindow*, int channel, CABuffer2* queue) {
    m_channel = channel;
    m_queue = queue;
    if (channel < 0 || channel >= kChannelCount || m_state->audioEnabled[channel].load() == 0) return true;
    m_notify.Reset();
    if (!m_device && m_devices != nullptr) m_device = m_devices->CreateDevice();
    m_deviceOpen = m_device && m_device->OpenDevice();
    if (!m_deviceOpen) {
        // Nobody plays the sound: the reader must never wait for room in this queue.
        if (m_queue != nullptr) m_queue->SetDropWhenFull(true);
        return true;
    }
    if (!m_device->HasStream() && !m_device->CreateStream(&m_notify)) return false;
    m_device->SetVolume(m_volume.load());
    m_pause = false;
    if (m_queue != nullptr) m_queue->SetDropWhenFull(false);
    return CMyThread::Start();
}

bool CAudioCtx::Stop(int timeoutMs) {
    m_running = 0;
    m_notify.Set();
    const bool stopped = CMyThread::Stop(timeoutMs);
    if (m_device && m_deviceOpen) {
        m_device->StopPlayback();
        m_device->SetPosition(0);
    }
    m_code = kAudioSilence;
    m_haveCur = false;
    return stopped;
}

void CAudioCtx::SetVolume(int hundredthsDb) {
    m_volume = hundredthsDb;
    if (m_device) m_device->SetVolume(hundredthsDb);
}

void CAudioCtx::SyncToTimeRecord(std::int64_t streamTimeUs, int startDelayMs) {
    m_soundLead = startDelayMs;
    SetAudioClock(streamTimeUs);
}

void CAudioCtx::SetAudioClock(std::int64_t clock) {
    m_audioClock = clock;
    for (CFpsCtrl* p : m_state->pacers) {
        if (p != nullptr) p->referenceClock = clock;
    }
    m_decodedTotal = 0;
    m_soundClockRestart = true;
    m_clockStartPending = true;
}

int CAudioCtx::AheadOfSpeakerMs() const {
    if (m_device && m_deviceOpen && m_device->IsPlaying()) {
        const int heard = m_device->HeardOffset();
        return ((m_fillPos - heard + SoundDevice::kRingBytes) % SoundDevice::kRingBytes) / kBytesPerMs;
    }
    // Not playing yet: it starts once the first block is written.
    return m_fillPos % SoundDevice::kBlockBytes / kBytesPerMs;
}

void CAudioCtx::AnchorClock() {
    // The sound just taken plays after what the ring still holds ahead of the speaker.
    const int ahead = AheadOfSpeakerMs();
    // Only the ring ahead of the speaker delays this sound. The reader's sound lead counts
    // what is queued behind it, which plays after it and must not hold the pictures back.
    const int lead = ahead;
    m_state->clock.Anchor(m_audioClock.load(), lead);
    m_driftReference = 0;
    m_clockStartPending = false;
}

void CAudioCtx::AudioClock(const FrameDesc& d) {
    const std::int64_t c = d.clock;
    if (c == 0) return;
    m_audioClock = c;
    if (m_clockStartPending.load() && d.type != kAudioSilence) AnchorClock();
    if (d.type != kAudioPcm) return;
    const auto now = static_cast<std::int64_t>(TickMs());
    std::int64_t expectedStart = 0;
    m_driftStartTick.compare_exchange_strong(expectedStart, now);
    const std::int64_t ref = m_driftReference.load();
    if (ref != 0 && ref != -1) {
        // Compare the master clock with the sound at the speaker, not with the sound being
        // written: the ring holds up to a second between the two, and how much changes
        // with every block.
        const std::int64_t heard = c - static_cast<std::int64_t>(AheadOfSpeakerMs()) * 1000;
        // Sound plays at normal speed only.
        const std::int64_t video = m_state->clock.ClockAt(now, 1.0);
        const std::int64_t drift = (video - heard) / 1000;
        const int dir = drift > 0 ? 1 : -1;
        const int size = static_cast<int>(std::min<std::int64_t>(std::llabs(drift), 1 << 30));
        m_drift = size;
        m_driftDirection = dir;
        const std::int64_t step = DriftStepMs(drift);
        m_state->clock.MoveBack(step);
        m_driftReference.fetch_sub(step * 1000);
    }
    if (m_driftReference.load() == 0) {
        m_driftReference = c;
        m_driftStartTick = 0;
    }
}

bool CAudioCtx::DecodeG726(const std::uint8_t* in, int n, std::vector<std::uint8_t>& pcm) {
    if (m_g726 == nullptr) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_G726);
        if (codec == nullptr) return false;
        m_g726 = avcodec_alloc_context3(codec);
        if (m_g726 == nullptr) return false;
        m_g726->sample_rate = SoundDevice::kSampleRate;
        av_channel_layout_default(&m_g726->ch_layout, 1);
        m_g726->bits_per_coded_sample = 4;  // 32 kbit/s
        if (avcodec_open2(m_g726, codec, nullptr) < 0) {
            avcodec_free_context(&m_g726);
            return false;
        }
        m_g726Frame = av_frame_alloc();
        m_g726Packet = av_packet_alloc();
        if (m_g726Frame == nullptr || m_g726Packet == nullptr) return false;
    }
    if (av_new_packet(m_g726Packet, n) < 0) return false;
    std::memcpy(m_g726Packet->data, in, static_cast<std::size_t>(n));
    const int rc = avcodec_send_packet(m_g726, m_g726Packet);
    av_packet_unref(m_g726Packet);
    if (rc < 0) return false;
    while (avcodec_receive_frame(m_g726, m_g726Frame) == 0) {
        const auto* s = m_g726Frame->data[0];
        const auto bytes = static_cast<std::size_t>(m_g726Frame->nb_samples) * 2;
        if (m_g726Frame->format == AV_SAMPLE_FMT_S16) pcm.insert(pcm.end(), s, s + bytes);
        av_frame_unref(m_g726Frame);
    }
    return true;
}

CAudioCtx::DecodeResult CAudioCtx::Decode(std::uint8_t* out, int o, const std::uint8_t* in, int n,
                                          std::uint32_t code, std::uint8_t lastByte) {
    m_code = code;
    if (code == kAudioPcm) {
        const int k = std::min(n, o);
        std::memcpy(out, in, static_cast<std::size_t>(k));
        return {k, k};
    }
    // Silence, and codings we cannot play, keep the speaker where it was: no click.
    std::memset(out, lastByte, static_cast<std::size_t>(o));
    return {n, o};
}

void CAudioCtx::FillBlock(std::uint8_t* block, int bytes, int blockIndex) {
    int filled = 0;
    std::int64_t firstClock = 0;
    while (bytes - filled > 1) {
        if (!m_haveCur || m_cur.size == 0) {
            m_haveCur = true;
            m_pauseCopy = m_pause.load();
            FrameDesc d;
            m_fillPos = blockIndex * SoundDevice::kBlockBytes + filled;
            bool popped = !m_pauseCopy && m_queue != nullptr && m_queue->Pop(d);
            if (popped && m_state->seekTarget.load() != 0) {
                // Until the reader has found a seek's place, what it queues is from the old
                // one (it was reading ahead there): heard, it would anchor the clock seconds
                // away from the pictures. Once found, the reader empties the queue itself.
                m_queue->Flush();
                popped = false;
            }
            // After a seek that goes on from the pictures shown, the sound before them is not
            // heard again: the sound goes on where the pictures do.
            while (popped && BeforeSoundStart(d)) popped = m_queue->Pop(d);
            if (!popped) {
                m_cur = FrameDesc{};
                m_cur.type = kAudioSilence;
                m_cur.size = static_cast<std::uint32_t>(bytes - filled);
            } else {
                m_cur = d;
                m_curConsumed = 0;
                if (m_cur.type == kAudioG726) {
                    m_pcm.clear();
                    if (DecodeG726(m_cur.data, static_cast<int>(m_cur.size), m_pcm)) {
                        m_cur.data = m_pcm.data();
                        m_cur.size = static_cast<std::uint32_t>(m_pcm.size());
                        m_cur.type = kAudioPcm;
                    } else {
                        m_cur.type = kAudioSilence;
                    }
                }
                if (m_cur.type == kAudioPcm && m_channel == 0)
                    m_soundLead.fetch_sub(static_cast<int>(m_cur.size) / kBytesPerMs);
                if (m_cur.type == kAudioPcm && m_cur.clock != 0) {
                    // From here on the frame's clock is that of the sound as it runs on: the
                    // anchor, the drift correction and the block clocks all take it.
                    if (m_soundClockRestart.exchange(false)) m_soundClock.Restart();
                    m_cur.clock = m_soundClock.Take(m_cur.clock, UsOfBytes(m_cur.size));
                }
                AudioClock(m_cur);
                if (m_cur.type != kAudioSilence) {
                    const int late = m_state->currentTime.load() - m_cur.time;
                    if (m_channel == m_clockOwner) {
                        // The sound that the clock follows sets the playback time shown.
                        m_state->currentTime = m_cur.time;
                    } else if (late > kLateSeconds || late < -kEarlySeconds) {
                        m_cur.type = kAudioSilence;
                    } else if (late < -kWaitSeconds) {
                        // Too early: the rest of this block keeps what it held.
                        m_haveCur = false;
                        break;
                    }
                }
            }
        }
        if (firstClock == 0 && m_cur.type == kAudioPcm && m_cur.clock != 0) {
            // The clock at the block's first byte, as if the sound ran on without a break: a
            // block usually starts inside a frame that the block before began. The frame's
            // clock is the running sound clock's, so consecutive blocks lie exactly a
            // block's duration apart unless the sound really jumped.
            firstClock = m_cur.clock + UsOfBytes(m_curConsumed - filled);
        }
        m_fillPos = blockIndex * SoundDevice::kBlockBytes + filled;
        const std::uint8_t last = filled > 0 ? block[filled - 1] : m_lastByte;
        const DecodeResult r = Decode(block + filled, bytes - filled, m_cur.data,
                                      static_cast<int>(m_cur.size), m_cur.type, last);
        if (m_cur.data != nullptr) m_cur.data += r.consumed;
        m_curConsumed += r.consumed;
        m_cur.size -= static_cast<std::uint32_t>(std::min<int>(r.consumed, static_cast<int>(m_cur.size)));
        if (m_cur.type == kAudioSilence) m_cur.size = 0;
        filled += r.produced;
        m_decodedTotal.fetch_add(r.produced);
        if (m_cur.size == 0) m_haveCur = false;
    }
    m_blockClock[static_cast<std::size_t>(blockIndex)] = firstClock;
}

bool CAudioCtx::BeforeSoundStart(const FrameDesc& d) {
    std::int64_t from = m_state->soundFrom.load();
    if (from == 0) return false;
    // A frame read before any time record after the seek carries no clock: it lies before.
    if (d.clock == 0 || d.clock < from) {
        // Never played: no longer ahead of the speaker either.
        if (m_channel == 0) m_soundLead.fetch_sub(static_cast<int>(d.size) / kBytesPerMs);
        return true;
    }
    m_state->soundFrom.compare_exchange_strong(from, 0);
    return false;
}

std::int64_t CAudioCtx::BlockClock(int block) const {
    if (block < 0 || block >= SoundDevice::kBlockCount) return 0;
    return m_blockClock[static_cast<std::size_t>(block)].load();
}

std::int64_t CAudioCtx::HeardClock() const {
    if (!m_device || !m_deviceOpen) return 0;
    const int heard = m_device->HeardOffset();
    const int block = heard / SoundDevice::kBlockBytes;
    const std::int64_t c = m_blockClock[static_cast<std::size_t>(block)].load();
    if (c == 0) return 0;
    return c + UsOfBytes(heard % SoundDevice::kBlockBytes);
}

unsigned CAudioCtx::Run() {
    SleepWhileRunning(kStartSleepMs);
    SoundDevice& dev = *m_device;
    dev.SetPosition(0);
    bool playing = false;
    m_driftReference = -1;
    int writeOffset = 0;
    m_haveCur = false;
    m_soundClock.Restart();
    for (auto& c : m_blockClock) c = 0;

    while (IsRunning()) {
        if (m_resetRequest.load()) {
            m_haveCur = false;
            writeOffset = 0;
            playing = false;
            m_drift = 0;
            m_driftDirection = 0;
            dev.StopPlayback();
            dev.CreateStream(&m_notify);
            dev.SetVolume(m_volume.load());
            m_resetRequest = false;
            dev.SetPosition(0);
            m_driftReference = 0;
            m_driftStartTick = 0;
            m_soundClock.Restart();
            for (auto& c : m_blockClock) c = 0;
        }
        std::uint8_t *p1 = nullptr, *p2 = nullptr;
        int n1 = 0, n2 = 0;
        if (dev.IsLost()) dev.Restore();
        if (!dev.Lock(writeOffset, SoundDevice::kBlockBytes, &p1, &n1, &p2, &n2)) {
            SleepWhileRunning(kRetrySleepMs);
            continue;
        }
        if (n1 != SoundDevice::kBlockBytes) {
            dev.Unlock();
            SleepWhileRunning(kRetrySleepMs);
            continue;
        }
        FillBlock(p1, n1, writeOffset / SoundDevice::kBlockBytes);
        m_lastByte = p1[n1 - 1];
        dev.Unlock();

        int play = 0, write = 0;
        dev.GetCursors(&play, &write);
        // Behind the device (a stall): skip a block instead of writing what already played.
        const int p =
            writeOffset > SoundDevice::kBlockBytes ? writeOffset : writeOffset + SoundDevice::kRingBytes;
        if (playing && p < play && p < write) writeOffset += SoundDevice::kBlockBytes;
        writeOffset += SoundDevice::kBlockBytes;
        if (writeOffset >= SoundDevice::kRingBytes) writeOffset = 0;

        if (playing) {
            m_notify.WaitFor(kNotifyTimeout);
        } else {
            playing = dev.Play();
        }
    }
    return 0;
}

}  // namespace vembra
