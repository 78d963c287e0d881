#include "pipeline/SoundDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vembra {

namespace {
// The device takes 24 ms at a time: the play cursor, and with it the clock the pictures
// follow, moves in steps no coarser than a picture period. Half a block is a whole number
// of pieces, so the cursor passes each block's middle (where the notification sits)
// exactly at the end of a piece.
constexpr int kPieceBytes = SoundDevice::kBlockBytes / 16;
static_assert((SoundDevice::kBlockBytes / 2) % kPieceBytes == 0);
constexpr int kBytesPerMs = SoundDevice::kBytesPerSecond / 1000;

std::int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
// Idle poll of the playback thread while stopped.
constexpr auto kIdlePoll = std::chrono::milliseconds(5);

double Gain(int hundredthsDb) {
    if (hundredthsDb <= SoundDevice::kMinVolume) return 0.0;
    if (hundredthsDb >= 0) return 1.0;
    return std::pow(10.0, hundredthsDb / 2000.0);
}
}  // namespace

SoundDevice::~SoundDevice() {
    // Back ends call Shutdown in their own destructor; this only catches a missed one.
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
}

void SoundDevice::Shutdown() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_open.exchange(false)) BackendClose();
}

bool SoundDevice::OpenDevice() {
    if (m_open.load()) return true;
    if (!BackendOpen()) return false;
    m_open = true;
    m_quit = false;
    m_thread = std::thread(&SoundDevice::PlaybackLoop, this);
    return true;
}

bool SoundDevice::CreateStream(CAutoResetEvent* notify) {
    if (!m_open.load()) return false;
    StopPlayback();
    std::lock_guard lock(m_mutex);
    try {
        m_ring.assign(kRingBytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_playCursor = 0;
    m_cursorMovedUs = NowUs();
    m_latencyUs = 0;
    m_notify = notify;
    m_played = 0;
    m_lost = false;
    return true;
}

bool SoundDevice::HasStream() const {
    std::lock_guard lock(m_mutex);
    return !m_ring.empty();
}

bool SoundDevice::Lock(int offset, int bytes, std::uint8_t** part1, int* size1, std::uint8_t** part2,
                       int* size2) {
    m_mutex.lock();
    if (m_ring.empty() || m_lost.load() || offset < 0 || offset >= kRingBytes || bytes <= 0 ||
        bytes > kRingBytes) {
        m_mutex.unlock();
        return false;
    }
    const int first = std::min(bytes, kRingBytes - offset);
    *part1 = m_ring.data() + offset;
    *size1 = first;
    *part2 = first < bytes ? m_ring.data() : nullptr;
    *size2 = bytes - first;
    return true;
}

void SoundDevice::Unlock() {
    m_mutex.unlock();
}

bool SoundDevice::Restore() {
    if (!m_lost.load()) return true;
    StopPlayback();
    BackendClose();
    if (!BackendOpen()) return false;
    m_lost = false;
    return true;
}

bool SoundDevice::Play() {
    if (!HasStream() || m_lost.load()) return false;
    m_playing = true;
    return true;
}

void SoundDevice::StopPlayback() {
    if (m_playing.exchange(false)) BackendFlush();
}

void SoundDevice::SetPosition(int offset) {
    std::lock_guard lock(m_mutex);
    if (offset < 0 || offset >= kRingBytes) offset = 0;
    m_playCursor = offset - offset % 2;
    m_cursorMovedUs = NowUs();
    m_latencyUs = 0;
}

int SoundDevice::HeardOffset() const {
    std::lock_guard lock(m_mutex);
    if (!m_playing.load()) return m_playCursor;
    // The piece at the cursor started playing when the cursor moved, after what the device
    // held then; it lasts one piece, after which the cursor moves again (a stalled device
    // is not followed further than that).
    constexpr std::int64_t kPieceUs = std::int64_t{kPieceBytes} * 1000 / kBytesPerMs;
    const std::int64_t since = std::min(NowUs() - m_cursorMovedUs.load(), kPieceUs);
    const std::int64_t ahead = (since - m_latencyUs.load()) * kBytesPerMs / 1000;
    const std::int64_t heard = (m_playCursor + (ahead & ~std::int64_t{1})) % kRingBytes;
    return static_cast<int>(heard < 0 ? heard + kRingBytes : heard);
}

void SoundDevice::GetCursors(int* play, int* write) const {
    std::lock_guard lock(m_mutex);
    *play = m_playCursor;
    // The piece the device is taking now is no longer safe to write.
    *write = (m_playCursor + kPieceBytes) % kRingBytes;
}

void SoundDevice::SetVolume(int hundredthsDb) {
    if (hundredthsDb < kMinVolume) hundredthsDb = kMinVolume;
    if (hundredthsDb > 0) hundredthsDb = 0;
    m_volume = hundredthsDb;
}

void SoundDevice::PlaybackLoop() {
    std::vector<std::int16_t> piece(kPieceBytes / 2);
    while (!m_quit.load()) {
        if (!m_playing.load() || m_lost.load()) {
            std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        int start = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_ring.empty()) {
                m_playing = false;
                continue;
            }
            start = m_playCursor;
            // Pieces never straddle the ring end: the ring is a whole number of pieces and the
            // cursor only moves in pieces (SetPosition may place it anywhere even, so copy in
            // two parts when needed).
            const int first = std::min(kPieceBytes, kRingBytes - start);
            std::memcpy(piece.data(), m_ring.data() + start, static_cast<std::size_t>(first));
            if (first < kPieceBytes)
                std::memcpy(reinterpret_cast<std::uint8_t*>(piece.data()) + first, m_ring.data(),
                            static_cast<std::size_t>(kPieceBytes - first));
        }
        const double gain = Gain(m_volume.load());
        if (gain != 1.0) {
            for (auto& s : piece) s = static_cast<std::int16_t>(std::lround(s * gain));
        }
        if (!BackendWrite(piece.data(), static_cast<int>(piece.size()))) {
            m_lost = true;
            m_playing = false;
            continue;
        }
        const std::int64_t latency = BackendLatencyUs();
        CAutoResetEvent* notify = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // A SetPosition while the piece played wins over the advance.
            if (m_playCursor == start) {
                m_playCursor = (start + kPieceBytes) % kRingBytes;
                m_cursorMovedUs = NowUs();
                m_latencyUs = latency;
            }
            if (m_playCursor % kBlockBytes == kBlockBytes / 2) notify = m_notify;
        }
        m_played.fetch_add(kPieceBytes);
        if (notify != nullptr) notify->Set();
    }
}

}  // namespace vembra
