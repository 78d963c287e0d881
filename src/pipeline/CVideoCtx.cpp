#include "pipeline/CVideoCtx.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vembra {

namespace {
// Idle step of the decoding loop (empty queue, pause).
constexpr int kIdleSleepMs = 10;
// Engine data older (or, backwards, newer) than this is no longer shown.
constexpr int kEngineDataExpirySeconds = 5;
// The decoder waits this long at the end marker before telling the window.
constexpr int kEndMarkerWaitMs = 1000;
// Trailer layout used here: sample count, first sample, and the record's sample room.
constexpr std::size_t kTrailerSampleCountOffset = 17;
constexpr std::size_t kTrailerSamplesOffset = 44;
constexpr int kTrailerMaxSamples = 50;
constexpr std::uint32_t kTrailerMagicWordLe = 0xA5010000;
// The byte after the start code of a unit that begins with a sequence parameter set.
constexpr std::uint8_t kSpsNalByte = 0x67;
// Snapshot hook: tries to reach the back buffer.
constexpr int kSnapshotTries = 10;

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t DecodeTimeRecordDigits(const std::uint8_t* unit, std::uint32_t size) {
    if (size < 20) return 0;
    std::uint64_t v = 0;
    for (int i = 4; i < 20; ++i) v = (v << 4) | (unit[i] & 0x0F);
    return static_cast<std::int64_t>(v);
}

int SpeedInt(double s) {
    return static_cast<int>(s);
}
}  // namespace

CVideoCtx::CVideoCtx(PlaybackState* state, int channel, CVBuffer2* queue, CFpsCtrl* pacer,
                     IRendererFactory* renderers)
    : m_state(state), m_channel(channel), m_queue(queue), m_pacer(pacer), m_renderers(renderers) {}

CVideoCtx::~CVideoCtx() {
    CVideoCtx::Stop(-1);
    CloseDecoder();
    if (m_renderer) m_renderer->Release();
}

bool CVideoCtx::Start() {
    if (m_renderer && m_renderer->HasDevice()) {
        m_renderer->Clear(0);
        OpenDecoder(m_outWidth, m_outHeight, m_outBits);
    } else {
        m_width = 0;
        m_height = 0;
        OpenDecoder(0, 0, 0);
    }
    m_framesToNewSecond = -1;
    {
        std::lock_guard lock(m_infoLock);
        m_stats = Stats{};
    }
    return CMyThread::Start();
}

bool CVideoCtx::Stop(int timeoutMs) {
    m_running = 0;
    if (m_pacer != nullptr) m_pacer->Wake();
    const bool stopped = CMyThread::Stop(timeoutMs);
    {
        std::lock_guard lock(m_infoLock);
        m_engineData.clear();
        m_engineDataTime = 0;
    }
    m_clockLow = 0;
    m_currentClock = 0;
    return stopped;
}

bool CVideoCtx::OpenDecoder(int w, int h, int bits) {
    if (m_codec == nullptr) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (codec == nullptr) return false;
        m_codec = avcodec_alloc_context3(codec);
        if (m_codec == nullptr) return false;
        // One decoding thread per channel: eight channels already fill the cores, and frame
        // threading would hold pictures back.
        m_codec->thread_count = 1;
        m_codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (m_state->hwDecode[m_channel].load() != 0 &&
            av_hwdevice_ctx_create(&m_hwDevice, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
            m_codec->hw_device_ctx = av_buffer_ref(m_hwDevice);
        }
        if (avcodec_open2(m_codec, codec, nullptr) < 0) {
            avcodec_free_context(&m_codec);
            av_buffer_unref(&m_hwDevice);
            return false;
        }
    }
    if (m_picture == nullptr) m_picture = av_frame_alloc();
    if (m_swPicture == nullptr) m_swPicture = av_frame_alloc();
    if (m_packet == nullptr) m_packet = av_packet_alloc();
    if (m_picture == nullptr || m_swPicture == nullptr || m_packet == nullptr) return false;
    if (w == 0 || h == 0 || bits == 0) {
        m_outWidth = w;
        m_outHeight = h;
        m_outBits = bits;
        return true;
    }
    if (bits != 12 && bits != 16 && bits != 32) return false;
    m_outWidth = w;
    m_outHeight = h;
    m_outBits = bits;
    return true;
}

void CVideoCtx::CloseDecoder() {
    avcodec_free_context(&m_codec);
    av_frame_free(&m_picture);
    av_frame_free(&m_swPicture);
    av_packet_free(&m_packet);
    av_buffer_unref(&m_hwDevice);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
}

bool CVideoCtx::OpenRenderer(int w, int h) {
    if (!m_renderer) {
        if (m_renderers == nullptr) return false;
        m_renderer = m_renderers->CreateRenderer(m_channel);
        if (!m_renderer) return false;
    }
    m_renderer->Release();
    if (!m_renderer->Create(m_window, w, h, 0)) return false;
    m_renderer->Clear(0);
    const int bits = m_renderer->BitsPerPixel();
    return OpenDecoder(w, h, bits == 32 || bits == 16 || bits == 12 ? bits : m_outBits);
}

void CVideoCtx::Present() {
    const int request = m_presentRequest.exchange(kPresentNone);
    if (!m_renderer || !m_renderer->HasDevice()) return;
    if (request == kPresentClear) {
        m_renderer->Clear(0);
        return;
    }
    if (request != kPresentShow) return;
    const int pw = m_width.load(), ph = m_height.load();
    IVideoWindow* window = m_renderer->Window();
    const int ww = window != nullptr ? window->ClientWidth() : pw;
    const int wh = window != nullptr ? window->ClientHeight() : ph;
    if (m_state->keepRatio.load() != 0) {
        m_renderer->Present(PixelRect{0, 0, pw, ph}, KeepRatioRect(ww, wh, pw, ph));
    } else {
        int crop[4];
        for (int i = 0; i < 4; ++i) crop[i] = m_state->crop[m_channel][i].load();
        m_renderer->Present(CropRect(crop, pw, ph), PixelRect{0, 0, ww, wh});
    }
}

void CVideoCtx::DropBackwardLists() {
    for (auto* list : {&m_reverse, &m_gop}) {
        while (!list->empty()) {
            m_free.push_back(std::move(list->front()));
            list->pop_front();
        }
    }
}

void CVideoCtx::NoteShown(std::int64_t clock) {
    std::lock_guard lock(m_infoLock);
    if (m_stats.firstClock == 0) m_stats.firstClock = clock;
    if (m_stats.shown == 0) m_stats.decodedAtFirstShow = m_stats.decoded;
    m_stats.lastClock = clock;
    ++m_stats.shown;
    if (m_recordClocks.load()) m_stats.shownClocks.push_back(clock);
}

CVideoCtx::Stats CVideoCtx::GetStats() const {
    std::lock_guard lock(m_infoLock);
    return m_stats;
}

std::array<std::uint8_t, 512> CVideoCtx::LastTrailer() const {
    std::lock_guard lock(m_infoLock);
    return m_lastTrailer;
}

std::string CVideoCtx::EngineData(int* time) const {
    std::lock_guard lock(m_infoLock);
    if (time != nullptr) *time = m_engineDataTime;
    return m_engineData;
}

bool CVideoCtx::Snapshot(const std::function<void(std::uint8_t*, int, int, int)>& f) {
    for (int i = 0; i < kSnapshotTries; ++i) {
        IRenderer* r = m_renderer.get();
        if (r != nullptr && r->AccessBackBuffer(f)) return true;
        Sleep(kIdleSleepMs);
    }
    return false;
}

void CVideoCtx::HandleTrailer(const FrameDesc& d) {
    if (d.data == nullptr || d.size < 512) return;
    std::array<std::uint8_t, 512> t{};
    std::memcpy(t.data(), d.data, t.size());
    std::uint32_t word;
    std::memcpy(&word, t.data(), 4);
    if (word != kTrailerMagicWordLe) return;
    if (m_state->presentTrailer) {
        m_state->presentTrailer(d.data, d.rate, t.data());
        {
            std::lock_guard lock(m_infoLock);
            m_lastTrailer = t;
        }
        {
            std::lock_guard lock(m_state->recordLock);
            m_state->vehicleData = t;
        }
        m_state->Post(kMsgDataUpdate, 0);
        return;
    }
    // The record has room for 50 samples; a larger count is not trusted with the copy.
    const int n = std::min<int>(t[kTrailerSampleCountOffset], kTrailerMaxSamples);
    if (d.rate >= 0) {
        std::lock_guard lock(m_state->gsensorLock);
        const std::size_t have =
            std::min({m_state->gsensorX.size(), m_state->gsensorY.size(), m_state->gsensorZ.size()});
        if (static_cast<std::size_t>(n) + static_cast<std::size_t>(d.rate) <= have) {
            for (int i = 0; i < n; ++i) {
                const std::size_t k = static_cast<std::size_t>(d.rate) + static_cast<std::size_t>(i);
                const std::int16_t xyz[3] = {m_state->gsensorX[k], m_state->gsensorY[k],
                                             m_state->gsensorZ[k]};
                std::memcpy(t.data() + kTrailerSamplesOffset + static_cast<std::size_t>(i) * 6, xyz, 6);
            }
        }
    }
    {
        std::lock_guard lock(m_infoLock);
        m_lastTrailer = t;
    }
    {
        std::lock_guard lock(m_state->recordLock);
        m_state->vehicleData = t;
    }
    m_state->Post(kMsgDataUpdate, 0);
}

bool CVideoCtx::StepOwed() const {
    return IsStepSpeed(m_state->speed.load()) && m_stepsTaken != m_state->stepRequests.load();
}

void CVideoCtx::PauseWait() {
    if (m_sound != nullptr) m_sound->SetPause(true);
    // A step another channel has already paused after still gets this channel's picture;
    // at a step speed a channel that took every step stays paused, whatever the flag says
    // while the step is being requested.
    while (IsRunning() && !StepOwed() &&
           (m_state->paused.load() != 0 || IsStepSpeed(m_state->speed.load()))) {
        if (m_presentRequest.load() != kPresentNone) Present();
        Sleep(kIdleSleepMs);
    }
    if (m_state->speed.load() == 1.0 && m_channel == 0) {
        // Normal play resumes from the reader's side one second on, with fresh queues.
        int now = m_state->seekTarget.load();
        if (now == 0) {
            for (auto& t : m_state->presentationTime) now = std::max(now, t.load());
        }
        if (now != 0) m_state->seekTarget = now + 1;
    }
    if (m_sound != nullptr) m_sound->SetPause(false);
    m_pacer->Restart();
    if (m_channel == 0) m_state->currentTime = m_state->presentationTime[0].load();
}

bool CVideoCtx::ConvertAndShow(FrameDesc& d, AVFrame* pic) {
    if (pic->width != m_width.load() || pic->height != m_height.load()) {
        m_width = pic->width;
        m_height = pic->height;
        m_free.clear();
        m_gop.clear();
        m_reverse.clear();
        if (!OpenRenderer(pic->width, pic->height)) {
            m_width = 0;
            m_height = 0;
            return false;
        }
        {
            std::lock_guard lock(m_infoLock);
            ++m_stats.sizeChanges;
        }
        m_state->Post(kMsgPictureSize, m_channel);
    }
    if (d.speed < 0) return ReverseAndShow(d, pic);
    // Forward play converts straight from the decoder's picture.
    const std::uint8_t* planes[4] = {pic->data[0], pic->data[1], pic->data[2], nullptr};
    const int strides[4] = {pic->linesize[0], pic->linesize[1], pic->linesize[2], 0};
    return ToBackBuffer(planes, strides, pic->format, pic->width, pic->height);
}

bool CVideoCtx::ToBackBuffer(const std::uint8_t* const planes[4], const int strides[4], int format, int w,
                             int h) {
    const AVPixelFormat out = m_outBits == 32   ? AV_PIX_FMT_BGRA
                              : m_outBits == 16 ? AV_PIX_FMT_RGB565LE
                                                : AV_PIX_FMT_YUV420P;
    m_scaler = sws_getCachedContext(m_scaler, w, h, static_cast<AVPixelFormat>(format), w, h, out,
                                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr) {
        m_width = 0;
        m_height = 0;
        return false;
    }
    std::uint8_t* bits = nullptr;
    int pitch = 0;
    if (!m_renderer || !m_renderer->LockBackBuffer(&bits, &pitch)) return false;
    std::uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
    int dstStride[4] = {pitch, 0, 0, 0};
    if (m_outBits == 12) {
        dst[1] = bits + pitch * h;
        dst[2] = bits + pitch * h * 5 / 4;
        dstStride[1] = dstStride[2] = pitch / 2;
    }
    sws_scale(m_scaler, planes, strides, 0, h, dst, dstStride);
    m_renderer->UnlockBackBuffer();
    if (m_overlay != nullptr) m_overlay->DrawOverlay(m_channel, *m_renderer);
    return true;
}

bool CVideoCtx::ReverseAndShow(FrameDesc& d, AVFrame* pic) {
    const int w = pic->width, h = pic->height;
    // The clock of the picture just decoded, before showing a GOP picture moves it.
    const std::int64_t decodedClock = m_currentClock.load();
    if (d.type == kFrameKey) {
        // Pictures of the newer GOP not yet shown are dropped; the GOP just completed is
        // shown next, from its end.
        while (!m_reverse.empty()) {
            m_free.push_back(std::move(m_reverse.front()));
            m_reverse.pop_front();
        }
        // The completed GOP's key frame has its time record before it in the stream, so
        // backward reading delivers it only after the older GOP's pictures: at its own
        // decoding the clock was the newer GOP's, which would hide it as later than the
        // pictures shown before it. It is one picture period before the GOP's second
        // picture.
        if (!m_gop.empty()) {
            Picture& key = m_gop.front();
            const int rate = std::abs(key.d.rate);
            if (m_gop.size() > 1 && rate > 0 && m_gop[1].d.clockLow != 0) {
                key.d.clockLow = m_gop[1].d.clockLow - static_cast<std::uint32_t>(1000000 / rate);
            } else if (decodedClock != 0) {
                key.d.clockLow = static_cast<std::uint32_t>(decodedClock);
            }
        }
        std::swap(m_reverse, m_gop);
    }

    // The picture to show goes to the back buffer first, so that its buffer can take the
    // picture just decoded: a channel holds no more pictures than one GOP has.
    bool shown = false;
    Picture show;
    const bool haveShow = !m_reverse.empty();
    if (haveShow) {
        show = std::move(m_reverse.back());
        m_reverse.pop_back();
        const std::int64_t cur = m_currentClock.load();
        bool visible = true;
        m_shownClock = 0;
        if (show.d.clockLow != 0 && cur != 0) {
            const std::int64_t clock =
                (cur & ~static_cast<std::int64_t>(0xFFFFFFFF)) | static_cast<std::int64_t>(show.d.clockLow);
            m_currentClock = clock;
            m_shownClock = clock;
            // Backward pictures only ever go back in time; a later one is left out.
            if (m_lastShownClock != 0 && m_lastShownClock < clock) visible = false;
            m_lastShownClock = clock;
            // A step back shows the first picture before where the channels stood.
            const std::int64_t limit = m_state->stepBackLimit.load();
            if (m_state->speed.load() == kStepBackward && limit != 0 && clock >= limit) visible = false;
        }
        if (visible &&
            show.buffer.size() >= static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 / 2) {
            const std::uint8_t* planes[4] = {show.buffer.data(), show.buffer.data() + w * h,
                                             show.buffer.data() + w * h * 5 / 4, nullptr};
            const int strides[4] = {w, w / 2, w / 2, 0};
            shown = ToBackBuffer(planes, strides, AV_PIX_FMT_YUV420P, w, h);
        }
    }

    // Keep the decoded picture as planar YUV 4:2:0 for its turn (buffers reused last
    // released first).
    Picture p;
    if (haveShow) {
        p.buffer = std::move(show.buffer);
    } else if (!m_free.empty()) {
        p = std::move(m_free.back());
        m_free.pop_back();
    }
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 / 2;
    try {
        p.buffer.resize(bytes);
    } catch (const std::bad_alloc&) {
        if (haveShow) d = show.d;
        return shown;
    }
    std::uint8_t* dst[4] = {p.buffer.data(), p.buffer.data() + w * h, p.buffer.data() + w * h * 5 / 4,
                            nullptr};
    int dstStride[4] = {w, w / 2, w / 2, 0};
    const std::uint8_t* planes[4] = {pic->data[0], pic->data[1], pic->data[2], nullptr};
    const int strides[4] = {pic->linesize[0], pic->linesize[1], pic->linesize[2], 0};
    const auto format = static_cast<AVPixelFormat>(pic->format);
    bool copied = true;
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        av_image_copy_plane(dst[0], dstStride[0], planes[0], strides[0], w, h);
        av_image_copy_plane(dst[1], dstStride[1], planes[1], strides[1], w / 2, h / 2);
        av_image_copy_plane(dst[2], dstStride[2], planes[2], strides[2], w / 2, h / 2);
    } else {
        SwsContext* c = sws_getContext(w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                       nullptr, nullptr);
        copied = c != nullptr;
        if (copied) sws_scale(c, planes, strides, 0, h, dst, dstStride);
        sws_freeContext(c);
    }
    if (copied) {
        p.d = d;
        p.d.data = p.buffer.data();
        p.d.clockLow = static_cast<std::uint32_t>(decodedClock);
        m_gop.push_back(std::move(p));
    } else {
        m_free.push_back(std::move(p));
    }
    if (!haveShow) return false;  // nothing to show yet: the first GOP shows one GOP late
    d = show.d;
    return shown;
}

void CVideoCtx::Decode(const FrameDesc* d, FrameDesc& shown, bool& any) {
    if (m_codec == nullptr) return;
    int rc;
    if (d != nullptr) {
        m_packetBytes.resize(d->size + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(m_packetBytes.data(), d->data, d->size);
        std::memset(m_packetBytes.data() + d->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        m_packet->data = m_packetBytes.data();
        m_packet->size = static_cast<int>(d->size);
        rc = avcodec_send_packet(m_codec, m_packet);
    } else {
        rc = avcodec_send_packet(m_codec, nullptr);
    }
    (void)rc;  // a broken unit is not an error: the next one is decoded
    while (avcodec_receive_frame(m_codec, m_picture) == 0) {
        AVFrame* pic = m_picture;
        if (m_picture->hw_frames_ctx != nullptr) {
            av_frame_unref(m_swPicture);
            if (av_hwframe_transfer_data(m_swPicture, m_picture, 0) < 0) {
                av_frame_unref(m_picture);
                continue;
            }
            pic = m_swPicture;
        }
        {
            std::lock_guard lock(m_infoLock);
            ++m_stats.decoded;
        }
        FrameDesc cur = d != nullptr ? *d : shown;
        if (ConvertAndShow(cur, pic)) {
            m_presentRequest = kPresentShow;
            m_state->presentationTime[m_channel] = cur.time;
            m_state->decodedFrames[m_channel].fetch_add(1);
            if (cur.time != m_firstSecond && m_framesToNewSecond == -1)
                m_framesToNewSecond = m_picturesSinceStart;
            ++m_picturesSinceStart;
            shown = cur;
            any = true;
        }
        av_frame_unref(m_picture);
    }
    if (d == nullptr) avcodec_flush_buffers(m_codec);
}

unsigned CVideoCtx::Run() {
    Sleep(kIdleSleepMs);
    m_pacer->Restart();
    FrameDesc d;
    while (IsRunning() && m_state->channelEnabled[m_channel].load() == 0) {
        if (!m_queue->Pop(d)) Sleep(1);
    }
    int deltaCount = 0;
    int keysSeen = 0;
    m_picturesSinceStart = 0;
    bool firstSync = true;
    bool firstPicture = true;
    m_nothingShown = 1;
    m_lastShownClock = 0;
    m_lastPacerRate = 0;
    m_stepsTaken = m_state->stepRequests.load();

    while (IsRunning()) {
        m_state->OneSecondTick();
        if (m_renderer && m_renderer->HasDevice() && m_presentRequest.load() != kPresentNone) {
            if (m_presentRequest.load() == kPresentShow) {
                m_nothingShown = 0;
            }
            Present();
        }
        const int target = m_state->seekTarget.load();
        if (target != 0) {
            firstSync = true;
            m_state->presentationTime[m_channel] = target;
            DropBackwardLists();
            m_lastShownClock = 0;
            m_queue->Flush();
        }
        if (target != 0 || !m_queue->Pop(d)) {
            m_state->queueEmpty = 1;
            m_state->readerHold = 0;
            Sleep(kIdleSleepMs);
            m_picturesSinceStart = 0;
            m_pacer->Restart();
            continue;
        }
        double s = m_state->speed.load();
        // Steps requested before this playing at another speed are not owed any more.
        if (!IsStepSpeed(s)) m_stepsTaken = m_state->stepRequests.load();
        const int t = d.time;
        if ((s >= 0 && d.speed < 0) || (s < 0 && d.speed >= 0)) continue;
        if (s >= 0 && (!m_reverse.empty() || !m_gop.empty())) DropBackwardLists();
        {
            std::lock_guard lock(m_infoLock);
            if (m_engineDataTime != 0 && ((s >= 0 && m_engineDataTime + kEngineDataExpirySeconds < t) ||
                                          (s < 0 && t + kEngineDataExpirySeconds < m_engineDataTime))) {
                m_engineData.clear();
                m_engineDataTime = 0;
            }
        }

        bool decode = false;
        bool end = false;
        switch (d.type) {
            case kFrameNone:
                break;
            case kFrameEnd:
                end = true;
                break;
            case kFrameKey:
                if (d.size > 4 && d.data[4] == kSpsNalByte && deltaCount > 0) {
                    m_state->gopLength[m_channel] = deltaCount;
                    deltaCount = 0;
                }
                ++keysSeen;
                decode = true;
                if (s > 8) {
                    const int g = static_cast<int>(s / 4);
                    decode = g <= 0 || keysSeen % g == 0;
                }
                break;
            case kFrameDelta:
                ++deltaCount;
                decode = !(SpeedInt(s) != -1 && s >= 2);
                break;
            case kFrameTime: {
                const std::int64_t clock = DecodeTimeRecordDigits(d.data, d.size);
                m_currentClock = clock;
                m_timeRecordClock = clock;
                if (firstSync) m_pacer->Reset(static_cast<std::int32_t>(clock));
                break;
            }
            case kFrameHeldTime:
                break;
            case kFrameEngineData: {
                std::lock_guard lock(m_infoLock);
                m_engineData.assign(reinterpret_cast<const char*>(d.data), d.size);
                m_engineDataTime = t;
                break;
            }
            case kFrameTrailer: {
                const int every = SpeedInt(s + 1);
                if (s < 2 || every <= 0 || (keysSeen + deltaCount) % every == 0) HandleTrailer(d);
                break;
            }
            default:
                decode = true;
                break;
        }

        FrameDesc shown = d;
        bool any = false;
        if (end) {
            if (m_state->playing.load() != 0) {
                SleepWhileRunning(kEndMarkerWaitMs);
                {
                    std::lock_guard lock(m_infoLock);
                    m_stats.endReached = true;
                }
                m_state->Post(kMsgEndOfStream, m_channel);
            }
            if (shown.speed < 0) shown.speed = 0;
            Decode(nullptr, shown, any);
        } else if (decode) {
            m_clockLow = d.clockLow != 0
                             ? d.clockLow
                             : static_cast<std::uint32_t>(d.speed < 0 ? d.clock : m_currentClock.load());
            {
                std::lock_guard lock(m_infoLock);
                if (d.type == kFrameDelta) ++m_stats.deltasDecoded;
                if (d.type == kFrameKey) ++m_stats.keysDecoded;
            }
            Decode(&d, shown, any);
        } else {
            continue;
        }
        if (!any) continue;
        if (firstPicture) {
            m_firstSecond = shown.time;
            firstPicture = false;
        }
        NoteShown(shown.speed < 0 ? m_shownClock : m_currentClock.load());

        const int r = d.rate;
        if (r != 0) {
            const int paced = static_cast<int>(std::fabs(s) * r);
            if (paced != m_lastPacerRate) {
                m_lastPacerRate = paced;
                m_pacer->SetRate(paced);
            }
        }
        if (IsStepSpeed(s)) {
            // This channel's step picture: pause (other channels still take the step they owe).
            s = 0;
            if (StepOwed()) ++m_stepsTaken;
            m_state->paused = 1;
        }
        if (m_state->paused.load() != 0 || s == 0) {
            // The step's picture is shown before the pause begins.
            if (m_presentRequest.load() != kPresentNone) {
                m_nothingShown = 0;
                Present();
            }
            PauseWait();
            continue;
        }
        if (m_state->exportRunning.load() == 0) {
            firstSync = false;
            m_state->SetPresentedSpeed(s);
            const bool forward = SpeedInt(s) >= 0;
            m_state->Synchronise(m_channel, forward ? m_currentClock.load() : shown.clock, forward ? r : -r);
        }
        m_pacer->Wait();
    }
    DropBackwardLists();
    return 0;
}

}  // namespace vembra
