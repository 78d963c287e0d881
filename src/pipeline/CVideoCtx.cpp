#include "pipeline/CVideoCtx.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "pipeline/NalUnit.h"

namespace vembra {

namespace {
// Idle step of the decoding loop (empty queue, pause).
constexpr int kIdleSleepMs = 10;
// And for a while after a start or a seek, until the first picture (a channel without
// pictures in the recording goes back to the idle step).
constexpr int kFirstPicturePollMs = 2;
constexpr int kFirstPicturePolls = 250;
// Engine data older (or, backwards, newer) than this is no longer shown.
constexpr int kEngineDataExpirySeconds = 5;
// The decoder waits this long at the end marker before telling the window.
constexpr int kEndMarkerWaitMs = 1000;
constexpr std::uint32_t kTrailerMagicWordLe = 0xA5010000;
// A clock this far before the next picture due at fast play is a jump back, not an early picture.
constexpr std::int64_t kClockJumpUs = 60000000;
// Snapshot hook: tries to reach the back buffer.
constexpr int kSnapshotTries = 10;
// Stepping forwards behind a step the run of stepped pictures showed, the decoder stays this
// many pictures ahead of the one shown.
constexpr int kStepsAhead = 2;

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t DecodeTimeRecordDigits(const std::uint8_t* unit, std::uint32_t size) {
    if (size < 20) return 0;
    std::uint64_t v = 0;
    for (int i = 4; i < 20; ++i) v = (v << 4) | (unit[i] & 0x0F);
    return static_cast<std::int64_t>(v);
}

// Processor time of the calling thread.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int SpeedInt(double s) {
    return static_cast<int>(s);
}

// A picture out of the decoder, copied into a held buffer as planar YUV 4:2:0.
class DecodedFrame : public IDecodedPicture {
public:
    explicit DecodedFrame(const AVFrame* frame) : m_frame(frame) {}
    bool CopyTo(std::vector<std::uint8_t>& buffer, int* pw, int* ph) const override {
        const AVFrame* pic = m_frame;
        const int w = pic->width, h = pic->height;
        const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3 / 2;
        try {
            buffer.resize(bytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::uint8_t* dst[4] = {buffer.data(), buffer.data() + w * h, buffer.data() + w * h * 5 / 4, nullptr};
        int dstStride[4] = {w, w / 2, w / 2, 0};
        const std::uint8_t* planes[4] = {pic->data[0], pic->data[1], pic->data[2], nullptr};
        const int strides[4] = {pic->linesize[0], pic->linesize[1], pic->linesize[2], 0};
        const auto format = static_cast<AVPixelFormat>(pic->format);
        if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
            av_image_copy_plane(dst[0], dstStride[0], planes[0], strides[0], w, h);
            av_image_copy_plane(dst[1], dstStride[1], planes[1], strides[1], w / 2, h / 2);
            av_image_copy_plane(dst[2], dstStride[2], planes[2], strides[2], w / 2, h / 2);
        } else {
            SwsContext* c = sws_getContext(w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr,
                                           nullptr, nullptr);
            if (c == nullptr) return false;
            sws_scale(c, planes, strides, 0, h, dst, dstStride);
            sws_freeContext(c);
        }
        *pw = w;
        *ph = h;
        return true;
    }

private:
    const AVFrame* const m_frame;
};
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
    m_backward.ResetPeakHeld();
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
    if (!m_decoder.Open(m_state->hwDecode[m_channel].load() != 0)) return false;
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
    m_decoder.Close();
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

void CVideoCtx::NoteShown(std::int64_t clock) {
    std::lock_guard lock(m_infoLock);
    if (m_stats.firstClock == 0) m_stats.firstClock = clock;
    if (m_stats.shown == 0) m_stats.decodedAtFirstShow = m_stats.decoded;
    m_stats.lastClock = clock;
    m_displayedClock = clock;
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

void CVideoCtx::ResetFastPlay(double speed, bool gopWhole) {
    m_fastPlaySpeed = speed;
    m_nextShownClock = 0;
    m_fastPlay.Reset(static_cast<std::int64_t>(TickMs()), gopWhole);
    m_state->fastPlayEveryPicture[m_channel] = 1;
}

bool CVideoCtx::DueAtFastPlay(const FrameDesc& d) {
    const double s = m_state->speed.load();
    const std::int64_t clock = m_currentClock.load();
    if (s < 2 || d.rate <= 0 || clock == 0 || !m_fastPlay.GopWhole()) return true;
    // Every picture is decoded, but shown at the recording's own picture rate: a window
    // shows no more anyway, and converting the rest would cost what decoding them needs.
    if (m_nextShownClock != 0 && clock < m_nextShownClock && clock >= m_nextShownClock - kClockJumpUs)
        return false;
    const double period = s * 1e6 / d.rate;
    // A little early is still due, so that jitter in the time records skips no extra picture.
    m_nextShownClock = clock + static_cast<std::int64_t>(period - 0.5e6 / d.rate);
    return true;
}

double CVideoCtx::GopMs(int rate) const {
    const int gop = m_state->gopLength[m_channel].load();
    return gop > 0 && rate > 0 ? (gop + 1) * 1000.0 / rate : 1000.0;
}

void CVideoCtx::NoteFastPicture(const FrameDesc& d, double busyMs, double cpuMs, double speed) {
    if (d.rate <= 0) return;
    if (m_fastPlay.PictureDecoded(busyMs, cpuMs, 1000.0 / d.rate, speed, GopMs(d.rate),
                                  static_cast<std::int64_t>(TickMs())))
        NoteFallBack();
}

void CVideoCtx::NoteFastPictureLag(const FrameDesc& shown) {
    const int lag = m_state->clock.LastLagMs(m_channel);
    if (lag > 0 && m_fastPlay.PictureShownLate(lag, GopMs(shown.rate), static_cast<std::int64_t>(TickMs())))
        NoteFallBack();
}

void CVideoCtx::NoteFallBack() {
    m_state->fastPlayEveryPicture[m_channel] = 0;
    m_state->fastPlayFallBacks[m_channel].fetch_add(1);
}

void CVideoCtx::HandleTrailer(const FrameDesc& d) {
    if (d.data == nullptr || d.size < 512) return;
    std::array<std::uint8_t, 512> t{};
    std::memcpy(t.data(), d.data, t.size());
    std::uint32_t word;
    std::memcpy(&word, t.data(), 4);
    if (word != kTrailerMagicWordLe) return;
    // The reader's data store puts the processed G-sensor samples in (without one, as in
    // tests of the decoder alone, the record is shown as it was carried).
    if (m_state->presentTrailer) m_state->presentTrailer(d.data, d.rate, t.data());
    {
        std::lock_guard lock(m_infoLock);
        m_lastTrailer = t;
    }
    m_state->Post(kMsgDataUpdate, 0);
}

void CVideoCtx::NoteShownGop(std::int64_t clock, std::int64_t keyClock) {
    m_shownGopOf = keyClock != 0 ? clock : 0;
    m_shownGopKey = keyClock;
}

std::int64_t CVideoCtx::BackwardBound() const {
    // What ShowPicture leaves out: pictures not earlier than the last one shown, and at a
    // step back those not before the step's limit.
    std::int64_t bound = m_lastShownClock;
    const std::int64_t limit = m_state->stepBackLimit.load();
    if (m_state->speed.load() == kStepBackward && limit != 0 && (bound == 0 || limit < bound)) bound = limit;
    return bound;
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
        m_pacer->Idle(kIdleSleepMs);
    }
    if (m_sound != nullptr) m_sound->SetPause(false);
    m_pacer->Restart();
    if (m_channel == 0) m_state->currentTime = m_state->presentationTime[0].load();
}

bool CVideoCtx::FitRenderer(int w, int h) {
    if (w == m_width.load() && h == m_height.load()) return true;
    m_width = w;
    m_height = h;
    // Held pictures of the old size are dropped (the frames kept for decoding again stay).
    // The pictures stepped through keep their own sizes: each fits the renderer when shown.
    m_backward.DropHeldPictures();
    if (!OpenRenderer(w, h)) {
        m_width = 0;
        m_height = 0;
        return false;
    }
    {
        std::lock_guard lock(m_infoLock);
        ++m_stats.sizeChanges;
    }
    m_state->Post(kMsgPictureSize, m_channel);
    return true;
}

bool CVideoCtx::ConvertAndShow(FrameDesc& d, AVFrame* pic) {
    if (!FitRenderer(pic->width, pic->height)) return false;
    if (d.speed < 0) {
        FrameDesc shown;
        const bool wasShown = m_backward.FirstPassPicture(d, m_timeRecordClock, DecodedFrame(pic), &shown);
        NotePeakHeld();
        if (wasShown) d = shown;
        return wasShown;
    }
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

bool CVideoCtx::Yuv420ToBackBuffer(const std::uint8_t* yuv, int w, int h) {
    const std::uint8_t* planes[4] = {yuv, yuv + w * h, yuv + w * h * 5 / 4, nullptr};
    const int strides[4] = {w, w / 2, w / 2, 0};
    return ToBackBuffer(planes, strides, AV_PIX_FMT_YUV420P, w, h);
}

void CVideoCtx::RestartDecoder() {
    m_decoder.Flush();
}

void CVideoCtx::DecodeAgain(const std::uint8_t* data, std::uint32_t size, const PictureSink& out) {
    m_decoder.Send(data, size);
    ReceiveAgain(out);
}

void CVideoCtx::DrainDecoder(const PictureSink& out) {
    m_decoder.Drain();
    ReceiveAgain(out);
    m_decoder.Flush();
}

void CVideoCtx::ReceiveAgain(const PictureSink& out) {
    m_decoder.Receive([&](AVFrame* pic) {
        {
            std::lock_guard lock(m_infoLock);
            ++m_stats.decoded;
            ++m_stats.decodedAgain;
        }
        out(DecodedFrame(pic));
    });
}

bool CVideoCtx::ShowPicture(const HeldPicture& p) {
    const std::int64_t cur = m_currentClock.load();
    bool visible = true;
    m_shownClock = 0;
    if (p.d.clockLow != 0 && cur != 0) {
        const std::int64_t clock =
            (cur & ~static_cast<std::int64_t>(0xFFFFFFFF)) | static_cast<std::int64_t>(p.d.clockLow);
        m_currentClock = clock;
        m_shownClock = clock;
        // Backward pictures only ever go back in time: one not earlier than the last shown
        // (or, after a turn, than the picture shown before it) is left out.
        if (m_lastShownClock != 0 && m_lastShownClock <= clock) visible = false;
        // A step back shows the first picture before where the channels stood.
        const std::int64_t limit = m_state->stepBackLimit.load();
        if (m_state->speed.load() == kStepBackward && limit != 0 && clock >= limit) visible = false;
        if (visible) {
            m_lastShownClock = clock;
            const int rate = std::abs(p.d.rate);
            NoteShownGop(clock, rate > 0 ? clock - static_cast<std::int64_t>(p.index) * (1000000 / rate) : 0);
        }
    }
    const int w = p.w, h = p.h;
    // A picture held from before a size change no longer fits the back buffer.
    if (!visible || w <= 0 || h <= 0 || w != m_width.load() || h != m_height.load()) return false;
    if (!Yuv420ToBackBuffer(p.buffer.data(), w, h)) return false;
    if (m_state->speed.load() == kStepBackward) RememberBefore(p, m_shownClock, m_displayedClock);
    return true;
}

void CVideoCtx::RememberBefore(const HeldPicture& p, std::int64_t clock, std::int64_t after) {
    // A step back shows the picture before the step's limit, which for a channel ahead of the
    // others is not always the one before its own: only that one joins the run.
    const int rate = std::abs(p.d.rate);
    const std::int64_t period = rate > 0 ? 1000000 / rate : 0;
    const bool adjacent = period > 0 && after != 0 && std::llabs(after - clock - period) < period / 2;
    StepHistory::Picture q;
    q.clock = clock;
    q.d = p.d;
    q.d.data = nullptr;
    q.yuv = m_steps.TakeBuffer();
    q.yuv.assign(p.buffer.begin(), p.buffer.end());
    q.w = p.w;
    q.h = p.h;
    m_steps.AddBefore(std::move(q), adjacent ? after : 0);
}

void CVideoCtx::RememberAfter(const IDecodedPicture& pic, const FrameDesc& d, std::int64_t clock,
                              std::int64_t before) {
    StepHistory::Picture q;
    q.clock = clock;
    q.d = d;
    q.d.data = nullptr;
    q.d.size = 0;
    q.yuv = m_steps.TakeBuffer();
    if (!pic.CopyTo(q.yuv, &q.w, &q.h)) {
        // Without its copy the run would have a hole: it starts over at the next picture.
        m_steps.Clear();
        m_stepAhead = false;
        return;
    }
    m_steps.AddAfter(std::move(q), before);
}

bool CVideoCtx::StepFromHistory() {
    const StepHistory::Picture* p = m_steps.After(m_displayedClock);
    if (p == nullptr) return false;
    const int w = p->w, h = p->h;
    // The recorder may have changed the picture size between two pictures of the run.
    if (!FitRenderer(w, h)) return false;
    // The overlay drawn onto the picture reads the clock of the picture shown; the decoder's
    // own goes on from where it stands.
    const std::int64_t decoding = m_currentClock.load();
    m_currentClock = p->clock;
    const bool converted = Yuv420ToBackBuffer(p->yuv.data(), w, h);
    m_currentClock = decoding;
    if (!converted) return false;
    FrameDesc shown;
    bool any = false;
    const std::int64_t clock = p->clock;
    OnShown(p->d, shown, any);
    NoteShownGop(clock, 0);
    NoteShown(clock);
    {
        std::lock_guard lock(m_infoLock);
        ++m_stats.stepsFromRun;
    }
    if (StepOwed()) ++m_stepsTaken;
    m_state->paused = 1;
    m_nothingShown = 0;
    Present();
    return true;
}

void CVideoCtx::ShowNextHeld(FrameDesc& shown, bool& any) {
    FrameDesc cur;
    if (m_backward.ShowNext(&cur)) OnShown(cur, shown, any);
}

void CVideoCtx::NotePeakHeld() {
    const int peak = m_backward.PeakHeld();
    std::lock_guard lock(m_infoLock);
    m_stats.peakHeld = peak;
}

void CVideoCtx::OnShown(const FrameDesc& cur, FrameDesc& shown, bool& any) {
    m_closePolls = 0;
    m_presentRequest = kPresentShow;
    m_state->cameraLost[m_channel] = 0;
    m_state->presentationTime[m_channel] = cur.time;
    m_state->decodedFrames[m_channel].fetch_add(1);
    if (cur.time != m_firstSecond && m_framesToNewSecond == -1) m_framesToNewSecond = m_picturesSinceStart;
    ++m_picturesSinceStart;
    shown = cur;
    any = true;
}

void CVideoCtx::Decode(const FrameDesc* d, FrameDesc& shown, bool& any) {
    if (!m_decoder.IsOpen()) return;
    if (d != nullptr) {
        m_decoder.Send(d->data, d->size);
    } else {
        m_decoder.Drain();
    }
    m_decoder.Receive([&](AVFrame* pic) {
        {
            std::lock_guard lock(m_infoLock);
            ++m_stats.decoded;
        }
        FrameDesc cur = d != nullptr ? *d : shown;
        if (m_continueFrom != 0 && cur.speed >= 0) {
            // Going on from the picture shown before the seek: the ones up to it are only
            // decoded (the next one needs them).
            const std::int64_t clock = m_currentClock.load();
            if (clock != 0 && clock <= m_continueFrom) return;
            m_continueFrom = 0;
        }
        if (!DueAtFastPlay(cur)) return;
        const bool stepForward = cur.speed >= 0 && m_state->speed.load() == kStepForward;
        if (stepForward && m_stepAhead) {
            // Decoded ahead of the steps: shown when a step asks for it.
            const std::int64_t clock = m_currentClock.load();
            if (clock != 0) RememberAfter(DecodedFrame(pic), cur, clock, m_steps.LastClock());
            return;
        }
        if (ConvertAndShow(cur, pic)) {
            OnShown(cur, shown, any);
            NoteShownGop(m_currentClock.load(), m_keyClock);
            // A step back and forwards again finds it in the run.
            if (stepForward && m_currentClock.load() != 0)
                RememberAfter(DecodedFrame(pic), cur, m_currentClock.load(), m_displayedClock);
        }
    });
    if (d == nullptr) m_decoder.Flush();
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
    m_seeksSeen = m_state->seekCount.load();
    m_targetSeen = 0;
    m_continueFrom = 0;
    ResetFastPlay(m_state->speed.load(), false);
    m_state->fastPlayFallBacks[m_channel] = 0;
    m_continueKey = 0;
    m_closePolls = kFirstPicturePolls;
    m_keyUndated = false;
    m_clockFresh = false;
    m_keyClock = 0;
    m_dateKeyAtDelta = false;
    m_shownGopOf = m_shownGopKey = 0;
    m_steps.Clear();
    m_stepAhead = false;
    m_displayedClock = 0;

    // After a picture was shown: pacer rate, step, pause, synchronisation and the wait.
    const auto paceShown = [&](const FrameDesc& shown, int r, double s) {
        if (firstPicture) {
            m_firstSecond = shown.time;
            firstPicture = false;
        }
        NoteShown(shown.speed < 0 ? m_shownClock : m_currentClock.load());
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
            return;
        }
        if (m_state->exportRunning.load() == 0) {
            firstSync = false;
            m_state->SetPresentedSpeed(s);
            const bool forward = s >= 0;  // slow backward play (above -1) too
            // Backwards, a channel follows the clock of the picture it showed, from its own time
            // record. The descriptor's clock is the reader's latest time record when the frame
            // was cut, often another channel's, which kept the channels pictures apart.
            const std::int64_t backwardClock = m_shownClock != 0 ? m_shownClock : shown.clock;
            m_state->Synchronise(m_channel, forward ? m_currentClock.load() : backwardClock,
                                 forward ? r : -r);
            if (s >= 2 && m_fastPlay.GopWhole()) NoteFastPictureLag(shown);
        }
        m_pacer->Wait();
    };

    while (IsRunning()) {
        m_state->OneSecondTick();
        if (m_renderer && m_renderer->HasDevice() && m_presentRequest.load() != kPresentNone) {
            if (m_presentRequest.load() == kPresentShow) {
                m_nothingShown = 0;
            }
            Present();
        }
        const int target = m_state->seekTarget.load();
        double s = m_state->speed.load();
        // A seek is noticed by its count as well: the reader may have carried it out and
        // cleared the target while this channel was waiting (on its pacer, on a pause).
        const std::uint32_t seeks = m_state->seekCount.load();
        const bool newSeek = seeks != m_seeksSeen;
        const bool newTarget = target != 0 && target != m_targetSeen;
        m_targetSeen = target;
        if (target != 0 || newSeek) {
            firstSync = true;
            m_backward.Clear();
            ResetFastPlay(s, false);
            m_closePolls = kFirstPicturePolls;
            if (newSeek || newTarget) {
                m_seeksSeen = seeks;
                // A seek that goes on from the picture shown passes over it, in either direction.
                const std::int64_t from = newSeek ? m_state->continueFrom[m_channel].load() : 0;
                // Only a turn keeps the pictures stepped through; decoding ahead starts anew.
                if (from == 0) m_steps.Clear();
                m_stepAhead = false;
                m_continueFrom = s >= 0 ? from : 0;
                m_continueKey = m_continueFrom != 0 && m_continueFrom == m_shownGopOf ? m_shownGopKey : 0;
                m_keyUndated = false;
                m_clockFresh = false;
                m_lastShownClock = s < 0 ? from : 0;
            }
            if (target != 0) {
                m_state->presentationTime[m_channel] = target;
                // Until the reader has found the target nothing queued is wanted. (Once it has,
                // the frames queued are already the new ones: the reader emptied the queue.)
                m_queue->Flush();
            }
        }
        if (s != m_fastPlaySpeed) {
            // Every delta frame of the GOP under way was decoded below speed 2 (or as a whole GOP
            // of fast play): its pictures may go on at the new speed.
            const bool wasWhole = m_fastPlaySpeed < 2 ? keysSeen > 0 : m_fastPlay.GopWhole();
            ResetFastPlay(s, wasWhole);
        }
        if (s >= 2) {
            const bool every = m_fastPlay.WantsDeltas(static_cast<std::int64_t>(TickMs()));
            m_state->fastPlayEveryPicture[m_channel] = every ? 1 : 0;
        }
        // Turned forwards while a GOP was being decoded again: its pictures are not wanted.
        if (s >= 0 && (m_backward.DecodingAgain() || m_backward.HasWaitingUnit())) m_backward.Clear();
        if (s == kStepForward) {
            // A step forward that a picture stepped through (or decoded ahead) answers is shown
            // at once; the decoder then goes on from the run's last picture, ahead of the steps.
            // (Only while it goes on from a picture shown, or is ahead already: otherwise its
            // next picture need not follow the run.)
            if (StepOwed() && (m_stepAhead || m_continueFrom != 0) && StepFromHistory()) {
                if (!m_stepAhead && m_continueFrom != 0) m_continueFrom = m_steps.LastClock();
                m_stepAhead = true;
                continue;
            }
            if (m_stepAhead && !StepOwed() && m_steps.CountAfter(m_displayedClock) >= kStepsAhead) {
                PauseWait();
                continue;
            }
        } else {
            m_stepAhead = false;
            if (!IsStepSpeed(s)) m_steps.Clear();
        }
        if (target == 0 && m_backward.DecodingAgain()) {
            if (!IsStepSpeed(s)) m_stepsTaken = m_state->stepRequests.load();
            FrameDesc shown, cur;
            bool any = false;
            const bool wasShown = m_backward.DecodeAgainStep(&cur);
            NotePeakHeld();
            if (wasShown) OnShown(cur, shown, any);
            if (any) paceShown(shown, shown.rate, s);
            continue;
        }
        // The key frame that waited for the GOP before it to be decoded again, or the end marker
        // that waits for the oldest GOP to be shown.
        const bool deferred = target == 0 && m_backward.TakeWaitingUnit(&d);
        if (!deferred && (target != 0 || !m_queue->Pop(d))) {
            m_state->queueEmpty = 1;
            m_state->readerHold = 0;
            // The first picture after a start or a seek is waited for more closely.
            if (m_closePolls > 0) {
                --m_closePolls;
                Sleep(kFirstPicturePollMs);
            } else {
                Sleep(kIdleSleepMs);
            }
            m_picturesSinceStart = 0;
            m_pacer->Restart();
            continue;
        }
        // Steps requested before this playing at another speed are not owed any more.
        if (!IsStepSpeed(s)) m_stepsTaken = m_state->stepRequests.load();
        const int t = d.time;
        if ((s >= 0 && d.speed < 0) || (s < 0 && d.speed >= 0)) continue;
        if (s >= 0 && m_backward.HasPictures()) m_backward.Clear();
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
        switch (deferred && d.type != kFrameEnd ? kFrameNone : d.type) {
            case kFrameNone:
                decode = deferred;
                break;
            case kFrameEnd:
                end = true;
                break;
            case kFrameNoVideo:
                // The camera stopped here, after every picture before it was shown: the next
                // pictures (when it comes back) start afresh, and the window shows nothing.
                m_decoder.Flush();
                m_presentRequest = kPresentClear;
                m_state->cameraLost[m_channel] = 1;
                break;
            case kFrameKey:
                if (d.size > 4 && NalType(d.data[4]) == kNalSps && deltaCount > 0) {
                    m_state->gopLength[m_channel] = deltaCount;
                    deltaCount = 0;
                }
                ++keysSeen;
                decode = true;
                // From speed 2 on a GOP is decoded whole while the channel keeps up; otherwise
                // key frames only, and above 8x only every (speed / 4)-th of them.
                if (s >= 2 &&
                    !m_fastPlay.BeginGop((d.flags & kFrameDeltasFollow) != 0,
                                         static_cast<std::int64_t>(TickMs())) &&
                    s > 8) {
                    const int g = static_cast<int>(s / 4);
                    decode = g <= 0 || keysSeen % g == 0;
                }
                break;
            case kFrameDelta:
                ++deltaCount;
                decode = s < 2 || m_fastPlay.GopWhole();
                break;
            case kFrameTime: {
                const std::int64_t clock = DecodeTimeRecordDigits(d.data, d.size);
                m_currentClock = clock;
                m_clockFresh = true;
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
        if (end && d.speed < 0 && m_backward.EndMarker(d, m_timeRecordClock)) {
            // Backward play reached the start of the recordings: the oldest GOP, which has no
            // older key frame to release it, is shown in reverse before the end is reported.
            // The end marker waits meanwhile, one picture per pass of the loop, so that seeks,
            // turns and pauses are handled as in any other backward play.
            if (m_backward.DecodingAgain()) continue;
            ShowNextHeld(shown, any);
            if (any) paceShown(shown, shown.rate, s);
            continue;
        }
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
            const bool picture = d.type == kFrameKey || d.type == kFrameDelta;
            if (d.speed < 0 && picture) {
                if (d.type == kFrameKey) {
                    // The GOP before it is complete: its second half is shown next while its
                    // first half is decoded again; this key frame waits until then.
                    if (!m_backward.KeyFrame(d, m_timeRecordClock, m_queue->HeldGopPictures(),
                                             m_state->gopLength[m_channel].load())) {
                        continue;
                    }
                } else {
                    // Pictures that could not be shown any more are not decoded.
                    const auto bound = m_backward.AtBound(m_timeRecordClock, BackwardBound(), d.rate);
                    if (bound != BackwardGopPlayer::Bound::Decode) {
                        NotePeakHeld();
                        if (bound == BackwardGopPlayer::Bound::Finished && !m_backward.DecodingAgain()) {
                            ShowNextHeld(shown, any);
                            if (any) paceShown(shown, shown.rate, s);
                        }
                        continue;
                    }
                    m_backward.DeltaFrame(d);
                }
            } else if (m_continueKey != 0 && picture) {
                // Going on forwards from the picture shown: the GOPs before its own are not
                // needed. A key frame is dated by the time record before it; the first one
                // after the reader started afresh comes without it, and then the first delta
                // frame's record dates it, one picture period later.
                const std::int64_t period = d.rate != 0 ? 1000000 / std::abs(d.rate) : 0;
                const std::int64_t from = m_continueKey - period / 2;
                if (d.type == kFrameKey) {
                    if (m_clockFresh && m_currentClock.load() < from) continue;
                    m_keyUndated = !m_clockFresh;
                    if (!m_keyUndated) m_continueKey = 0;
                } else if (!m_keyUndated || m_currentClock.load() - period < from) {
                    m_keyUndated = false;
                    continue;
                } else {
                    m_continueKey = 0;
                }
            }
            if (d.speed >= 0 && picture) {
                // The GOP of the pictures shown next: its key frame's clock, from the time
                // record before it or else from the first delta frame's.
                if (d.type == kFrameKey) {
                    m_keyClock = m_clockFresh ? m_currentClock.load() : 0;
                    m_dateKeyAtDelta = !m_clockFresh;
                } else if (m_dateKeyAtDelta) {
                    m_keyClock =
                        m_clockFresh && d.rate != 0 ? m_currentClock.load() - 1000000 / std::abs(d.rate) : 0;
                    m_dateKeyAtDelta = false;
                }
            }
            m_clockLow = d.clockLow != 0
                             ? d.clockLow
                             : static_cast<std::uint32_t>(d.speed < 0 ? d.clock : m_currentClock.load());
            {
                std::lock_guard lock(m_infoLock);
                if (d.type == kFrameDelta) ++m_stats.deltasDecoded;
                if (d.type == kFrameKey) ++m_stats.keysDecoded;
            }
            if (s >= 2 && picture && m_fastPlay.GopWhole() && m_state->exportRunning.load() == 0) {
                const auto t0 = std::chrono::steady_clock::now();
                const double cpu0 = ThreadCpuMs();
                Decode(&d, shown, any);
                NoteFastPicture(
                    d,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
                    ThreadCpuMs() - cpu0, s);
            } else {
                Decode(&d, shown, any);
            }
        } else {
            continue;
        }
        if (!any) continue;
        paceShown(shown, d.rate, s);
    }
    m_backward.Clear();
    return 0;
}

}  // namespace vembra
