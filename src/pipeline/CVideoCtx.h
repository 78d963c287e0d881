#pragma once
// The video decoding thread of one channel. It takes frame descriptors from the channel's
// video queue, interprets the records that travel with the pictures (time records, engine
// data, chunk trailers, the end marker), decodes H.264 with FFmpeg, converts each picture
// into the renderer's BGRA back buffer and presents it, paced by the channel's CFpsCtrl and
// the engine's multi-channel synchronisation.
//
// Backward play: the queue delivers each GOP whole, key frame first, newest GOP first. A
// GOP is decoded twice so that a channel holds about half a GOP of decoded pictures, not a
// whole one:
//  1. the first pass decodes it from the queue, keeps a copy of the compressed frames of its
//     first half, notes every picture's descriptor and clock, and holds only the decoded
//     pictures of its second half;
//  2. when the next (older) GOP's key frame arrives, the second half is shown from its end
//     while the decoder, flushed, decodes the kept first half again (one frame per picture
//     shown) and holds those pictures;
//  3. the first half is then shown from its end while the older GOP's first pass runs (about
//     two frames decoded per picture shown).
// So a GOP is shown in reverse one GOP late, each picture with its own clock, at about 1.5
// decodes per picture shown. A GOP whose first half does not fit the kept-frame store holds
// the rest of its pictures decoded instead. Buffers are reused from the free list (last
// released first).
//
// Fields marked "decoder thread" belong to Run; the engine thread only reads the atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/CFpsCtrl.h"
#include "pipeline/CMyThread.h"
#include "pipeline/CVBuffer2.h"
#include "pipeline/H264Decoder.h"
#include "pipeline/PlaybackState.h"
#include "pipeline/Renderer.h"
#include "pipeline/TextPainter.h"

struct AVFrame;
struct SwsContext;

namespace vembra {

class CVideoCtx : public CMyThread {
public:
    // Present requests.
    static constexpr int kPresentNone = 0;
    static constexpr int kPresentShow = 1;
    static constexpr int kPresentClear = 2;

    CVideoCtx(PlaybackState* state, int channel, CVBuffer2* queue, CFpsCtrl* pacer,
              IRendererFactory* renderers);
    ~CVideoCtx() override;

    bool Start() override;
    bool Stop(int timeoutMs) override;
    unsigned Run() override;

    // Set before Start.
    void SetWindow(IVideoWindow* window) { m_window = window; }
    void SetSound(IClockSound* sound) { m_sound = sound; }
    // Drawn onto every converted picture before it is presented (null: nothing).
    void SetOverlay(IPictureOverlay* overlay) { m_overlay = overlay; }

    int Channel() const { return m_channel; }
    int PictureWidth() const { return m_width.load(); }
    int PictureHeight() const { return m_height.load(); }
    bool NothingShownYet() const { return m_nothingShown.load() != 0; }
    // Low half of the clock of the last decoded frame (0 = none).
    std::uint32_t ClockLow() const { return m_clockLow.load(); }
    std::int64_t CurrentClock() const { return m_currentClock.load(); }
    // 1: show the back buffer again; 2: clear it to black (nothing to show).
    void RequestPresent(int request) { m_presentRequest = request; }
    // The last chunk trailer shown (its G-sensor samples possibly substituted).
    std::array<std::uint8_t, 512> LastTrailer() const;
    // Engine data record shown last (text) and its time; empty when none or expired.
    std::string EngineData(int* time) const;
    // Runs f with the back buffer (tries up to ten times, 10 ms apart). False when the
    // renderer has no back buffer.
    bool Snapshot(const std::function<void(std::uint8_t* bits, int pitch, int w, int h)>& f);
    // The renderer (for its back end's own accessors); may be null before the first picture.
    IRenderer* Renderer() const { return m_renderer.get(); }

    // Statistics since Start (written by the decoder thread).
    struct Stats {
        int shown = 0;                // pictures presented
        int decoded = 0;              // pictures that came out of the decoder
        int deltasDecoded = 0;        // delta frames given to the decoder
        int keysDecoded = 0;          // key frames given to the decoder
        std::int64_t firstClock = 0;  // stream clock of the first shown picture
        std::int64_t lastClock = 0;   // and of the last one
        int sizeChanges = 0;          // 0x49A posted
        int decodedAtFirstShow = 0;   // pictures decoded when the first one was shown
        bool endReached = false;
        int decodedAgain = 0;  // backward play: pictures decoded a second time from kept frames
        int peakHeld = 0;      // backward play: most decoded pictures held at once
        std::vector<std::int64_t> shownClocks;  // when recording is on
    };
    Stats GetStats() const;
    void RecordClocks(bool on) { m_recordClocks = on; }

    // Backward play keeps at most this many bytes of a GOP's compressed frames (a GOP's first
    // half of 720p is a few hundred KiB); set before Start.
    static constexpr std::size_t kKeptBytesLimit = 8u << 20;
    void SetKeptBytesLimit(std::size_t bytes) { m_keptBytesLimit = bytes; }

private:
    // A decoded picture held for backward play.
    struct Picture {
        FrameDesc d;
        std::vector<std::uint8_t> buffer;  // planar YUV 4:2:0, w x h
        int w = 0, h = 0;
        int index = 0;  // place in its GOP's decoding order
    };
    // One pass of backward decoding over a GOP.
    struct GopPass {
        std::vector<std::uint8_t> bytes;                           // kept compressed frames, back to back
        std::vector<std::pair<std::size_t, std::uint32_t>> units;  // offset and size of each
        std::vector<FrameDesc> pictures;  // each decoded picture's descriptor; clock low = its clock
        std::vector<Picture> held;        // decoded pictures held, ascending index
        int split = 0;                    // pictures before this one are decoded again, not held
        bool keeping = false;             // frames are still being kept
        void Clear();
    };
    bool OpenDecoder(int w, int h, int bits);
    void CloseDecoder();
    bool OpenRenderer(int w, int h);
    void Present();
    // Sends d (or the drain request when d is null) and shows every picture that comes out.
    void Decode(const FrameDesc* d, FrameDesc& shown, bool& any);
    bool ConvertAndShow(FrameDesc& d, AVFrame* picture);
    // Backward play, first pass: notes the decoded picture (and holds it when it belongs to
    // the GOP's second half) and, when one is due, shows the next held picture; d becomes
    // the shown picture's descriptor.
    bool ReverseAndShow(FrameDesc& d, AVFrame* picture);
    // Backward play: a key frame is about to be decoded. Finishes the first pass of the GOP
    // before it; true when its first half is now decoded again before the key frame.
    bool FinishGopPass();
    void StartGopPass();
    // Keeps a copy of a frame of the first pass for the second one.
    void KeepUnit(const FrameDesc& d);
    // Second pass: decodes one kept frame and shows the next held picture.
    void DecodeAgainStep(FrameDesc& shown, bool& any);
    // Pictures of the first pass to have shown once `decoded` pictures came out of it.
    int ShowsDue(int decoded) const;
    // Shows a held picture (unless it is later than the one before, or not before a step
    // back's limit) and gives its buffer back; false when nothing was shown.
    bool ShowHeld(Picture& p);
    // Shows the next picture waiting to be shown, if any.
    void ShowNextHeld(FrameDesc& shown, bool& any);
    // Copies a decoded picture into a held buffer; false when it could not.
    bool HoldPicture(AVFrame* pic, int index, std::vector<Picture>& into);
    void GiveBack(Picture& p);
    // Bookkeeping of a shown picture.
    void OnShown(const FrameDesc& cur, FrameDesc& shown, bool& any);
    // Converts a picture into the renderer's back buffer.
    bool ToBackBuffer(const std::uint8_t* const planes[4], const int strides[4], int format, int w, int h);
    void PauseWait();
    // A step was requested that this channel has not shown its picture for yet.
    bool StepOwed() const;
    void DropBackwardLists();
    void HandleTrailer(const FrameDesc& d);
    void NoteShown(std::int64_t clock);

    PlaybackState* const m_state;
    const int m_channel;
    CVBuffer2* const m_queue;
    CFpsCtrl* const m_pacer;
    IRendererFactory* const m_renderers;
    IVideoWindow* m_window = nullptr;
    IClockSound* m_sound = nullptr;
    IPictureOverlay* m_overlay = nullptr;

    std::atomic<int> m_width{1280};
    std::atomic<int> m_height{720};
    std::atomic<std::int64_t> m_currentClock{0};
    std::atomic<std::uint32_t> m_clockLow{0};
    std::atomic<int> m_nothingShown{1};
    std::atomic<int> m_presentRequest{kPresentNone};
    std::atomic<bool> m_recordClocks{false};

    // --- decoder thread
    std::int64_t m_lastShownClock = 0;
    std::int64_t m_shownClock = 0;  // clock of the backward picture just shown
    std::int64_t m_timeRecordClock = 0;
    int m_firstSecond = 0;
    int m_framesToNewSecond = -1;
    int m_picturesSinceStart = 0;
    int m_lastPacerRate = 0;
    std::uint32_t m_stepsTaken = 0;  // of PlaybackState::stepRequests
    H264Decoder m_decoder;
    SwsContext* m_scaler = nullptr;
    int m_outWidth = 0, m_outHeight = 0, m_outBits = 0;
    std::unique_ptr<IRenderer> m_renderer;
    // Backward play: the GOP in its first pass (from the queue) and the one decoded again
    // (from its kept frames), the pictures ready to be shown (front first), free buffers.
    GopPass m_pass, m_again;
    bool m_againActive = false;
    bool m_againFlushed = false;
    bool m_againDrained = false;
    std::size_t m_againNext = 0;  // next kept frame to decode again
    int m_againOut = 0;           // pictures out of the second pass
    FrameDesc m_waitingUnit;      // the key frame (or end marker) waiting for held pictures to be shown
    bool m_haveWaitingUnit = false;
    std::deque<Picture> m_show;
    std::vector<std::vector<std::uint8_t>> m_free;
    int m_passQuota = 0;  // pictures to show during the first pass under way
    int m_passHint = 0;   // pictures that pass is expected to decode
    int m_passShown = 0;
    int m_lastGopPictures = 0;
    int m_held = 0;  // decoded pictures held
    int m_peakHeld = 0;
    std::size_t m_keptBytesLimit = kKeptBytesLimit;

    // --- guarded by m_infoLock (read by other threads)
    mutable std::mutex m_infoLock;
    std::array<std::uint8_t, 512> m_lastTrailer{};
    std::string m_engineData;
    int m_engineDataTime = 0;
    Stats m_stats;
};

}  // namespace vembra
